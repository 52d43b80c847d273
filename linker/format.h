// The OutputFormat seam: the seven operations that the linker core calls.
// Exactly one file in formats/ defines them; the program is named after it.
#pragma once

namespace krel::link {

const char* format_name();
const char* format_ext();
void format_help_arguments();
bool format_parse_arg(int argc, char** argv, int& index);
const char* format_default_out_name();
void format_init();
void format_process(int pass);

}  // namespace krel::link

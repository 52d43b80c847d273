// Flat binary output format: text bytes, zero bytes up to the data start,
// data bytes; no header, no bss content and no relocation table.
#include "flat.h"
#include "format.h"

namespace krel::link {

const char* format_name() { return "Flat Binary"; }
const char* format_ext() { return "bin"; }
const char* format_default_out_name() { return "a.bin"; }
void format_init() {}
void format_help_arguments() { flat_help_arguments(); }
bool format_parse_arg(int argc, char** argv, int& index) { return flat_parse_arg(argc, argv, index); }
void format_process(int pass) { flat_process(pass); }

}  // namespace krel::link

// nasm's preprocessor: the `%` lines, single-line and multi-line macros,
// repeats and conditions, read through the kit's source reader and scanner.
#pragma once

namespace krel::as {

struct Token;

// The hooks of the syntax record (see syntax.h).
bool nasm_pp_line(bool line_start);
bool nasm_pp_name(Token& name, bool line_start);
void nasm_pp_line_text();
void nasm_pp_reset();
void nasm_pp_source_end();
void nasm_pp_refuse_in_link_branch();

}  // namespace krel::as

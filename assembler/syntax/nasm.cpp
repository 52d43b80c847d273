// nasm's language for 16-bit code, for the 8086 assembler. Not ready: until
// it reads the language, -syntax nasm stops rather than read a source as
// the kit's own syntax.
#include "records.h"
#include "nasm/preproc.h"
#include "syntax.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8086, 0};
}  // namespace

extern const SyntaxRow syntax_nasm = {"nasm", cpus, true,
                                      Syntax{.line = nasm_pp_line,
                                             .name = nasm_pp_name,
                                             .line_text = nasm_pp_line_text,
                                             .reset = nasm_pp_reset,
                                             .source_end = nasm_pp_source_end,
                                             .refuse_in_link_branch = nasm_pp_refuse_in_link_branch,
                                             .no_own_directives = true}};

}  // namespace krel::as

// The shared conventions of the period's 8080, 8085 and Z80 assemblers. Not
// ready: until it reads the language, -syntax classic stops rather than
// read a source as the kit's own syntax.
#include "records.h"
#include "syntax.h"
#include "classic/macro.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8080, RT_CPU_8085, RT_CPU_Z80, 0};
}  // namespace

extern const SyntaxRow syntax_classic = {
    "classic", cpus, true,
    {.line = classic_macro_line, .source_end = classic_macro_source_end, .reset = classic_macro_reset}};

}  // namespace krel::as

// nasm's language for 16-bit code, for the 8086 assembler. Not ready: until
// it reads the language, -syntax nasm stops rather than read a source as
// the kit's own syntax.
#include "records.h"
#include "syntax.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8086, 0};
}  // namespace

extern const SyntaxRow syntax_nasm = {"nasm", cpus, false, {}};

}  // namespace krel::as

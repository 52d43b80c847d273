// nasm's language for 16-bit code, for the 8086 assembler.
#include "nasm/sections.h"
#include "records.h"
#include "syntax.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8086, 0};
}  // namespace

extern const SyntaxRow syntax_nasm = {
    "nasm", cpus, true, {.line = nullptr, .directive = nasm_sections_directive, .begin = nasm_sections_begin,
                         .lone_equals = true}};

}  // namespace krel::as

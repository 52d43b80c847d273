// nasm's language for 16-bit code, for the 8086 assembler.
#include "records.h"
#include "syntax.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8086, 0};
// nasm's names of the two levels (the others are 80286 and later).
constexpr const char* cpu_names[] = {"8086", "186", nullptr};

// nasm writes a line's prefixes in a fixed order whatever the order of the
// source: repeat, then lock, then the segment override.
int prefix_slot(int byte) {
  switch (byte) {
    case 0xF2:
    case 0xF3: return 0;
    case 0xF0: return 1;
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E: return 2;
    default: return -1;
  }
}

Syntax make_nasm() {
  Syntax s;
  s.optimize_default = true;
  s.shortest_always = true;
  s.short_loops_only = true;
  // No cpu line: the 80186 instructions and the 80386's near conditional
  // jump, as nasm takes them for 16-bit code (the back end's level 2).
  s.cpu_level_start = 2;
  s.strict_cpu = true;
  s.cpu_names = cpu_names;
  s.registers_anywhere = true;
  s.prefix_slot = prefix_slot;
  s.operand_sizes = true;
  s.colon_far = true;
  s.choose_from_long = true;
  return s;
}
}  // namespace

extern const SyntaxRow syntax_nasm = {"nasm", cpus, true, make_nasm()};

}  // namespace krel::as

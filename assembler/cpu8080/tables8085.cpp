// The 8085 back end: the 8080 rows followed by the 8085's own, a different
// CPU record, and memory admitted in the single-register arithmetic.
#include "rows.h"

namespace krel::as {

namespace {

using i8080::row;

constexpr OpcodeEntry ROWS_8085[] = {
    row("arhl", 0x10, emit_simple),
    row("rim",  0x20, emit_simple),
    row("sim",  0x30, emit_simple),
    row("dsub", 0x08, emit_simple),
    row("rdel", 0x18, emit_simple),
    row("ldhi", 0x28, emit_8bit_value),
    row("ldsi", 0x38, emit_8bit_value),
    row("shlx", 0xD9, emit_simple),
    row("jnk",  0xDD, emit_16bit_value),
    row("lhlx", 0xED, emit_simple),
    row("jk",   0xFD, emit_16bit_value),
    row("rstv", 0xCB, emit_simple),
};

constexpr auto OPCODES = i8080::table_of(i8080::ROWS_8080, ROWS_8085);

}  // namespace

const int32_t _cpu = RT_CPU_8085;
const RegisterEntry* const _regs = i8080::REGISTERS;
const OpcodeEntry* const _prefix = i8080::NO_PREFIXES;
const OpcodeEntry* const _opcode = OPCODES.data();
const int32_t _arith_mask = 0x21;
// `cpu` names only the processor itself.
constexpr CpuName CPU_NAMES[] = {{"8085", 0}, {nullptr, 0}};
const CpuName* const _cpu_names = CPU_NAMES;

}  // namespace krel::as

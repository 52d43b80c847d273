// The 8080 back end: its CPU record, registers and instruction table.
#include "rows.h"

namespace krel::as {

namespace {
constexpr auto OPCODES = i8080::table_of(i8080::ROWS_8080);
}

const int32_t _cpu = RT_CPU_8080;
const RegisterEntry* const _regs = i8080::REGISTERS;
const OpcodeEntry* const _prefix = i8080::NO_PREFIXES;
const OpcodeEntry* const _opcode = OPCODES.data();
const int32_t _arith_mask = 0x01;
// `cpu` names only the processor itself.
constexpr CpuName CPU_NAMES[] = {{"8080", 0}, {nullptr, 0}};
const CpuName* const _cpu_names = CPU_NAMES;

}  // namespace krel::as

// The Z80 back end: its CPU record, registers and condition names, and the
// instruction rows (mnemonic, Encoder, base opcodes, prefix) in Zilog
// mnemonics, with the 8080 mnemonics that the Z80 spells otherwise.
#include <array>
#include "encoders.h"
#include "operands.h"

namespace krel::as {

namespace {

using namespace z80;

// Register code: the 3-bit field of an 8-bit register (4 and 5 for the
// index halves). Pair code: the 2-bit field of a pair, or the 3-bit field of
// a condition; ix and iy stand where hl does.
constexpr RegisterEntry REGISTERS[] = {
    // name   code pair class
    {"b",     0, 0, R8},
    {"c",     1, 3, R8 | COND | JRCOND | CREG},
    {"d",     2, 0, R8},
    {"e",     3, 0, R8},
    {"h",     4, 0, R8 | HL_PART},
    {"l",     5, 0, R8 | HL_PART},
    {"a",     7, 0, R8 | A},
    {"ixh",   4, 0, HALF | USES_IX},
    {"ixl",   5, 0, HALF | USES_IX},
    {"iyh",   4, 0, HALF | USES_IY},
    {"iyl",   5, 0, HALF | USES_IY},
    {"bc",    0, 0, PAIR_SP | PAIR_AF | BC},
    {"de",    0, 1, PAIR_SP | PAIR_AF | DE},
    {"hl",    0, 2, PAIR_SP | PAIR_AF | HL | HL_PART},
    {"sp",    0, 3, PAIR_SP | SP},
    {"af",    0, 3, PAIR_AF | AF},
    {"af'",   0, 0, AFX},
    {"ix",    0, 2, IDX | USES_IX},
    {"iy",    0, 2, IDX | USES_IY},
    {"i",     0, 0, I},
    {"r",     0, 0, R},
    {"nz",    0, 0, COND | JRCOND},
    {"z",     0, 1, COND | JRCOND},
    {"nc",    0, 2, COND | JRCOND},
    {"po",    0, 4, COND},
    {"pe",    0, 5, COND},
    {"p",     0, 6, COND},
    {"m",     0, 7, COND},
    {nullptr, 0, 0, 0},
};

constexpr OpcodeEntry row(const char* name, Encoder encoder, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0) {
  return {name, p1, p2, p3, 0, 0, 0, encoder};
}

constexpr int32_t ED = 0xED;

constexpr OpcodeEntry ROWS_Z80[] = {
    // loads and exchanges
    row("ld",   emit_ld),
    row("push", emit_push_pop, 0xC5),
    row("pop",  emit_push_pop, 0xC1),
    row("ex",   emit_ex),
    row("exx",  emit_simple, 0xD9),
    // block transfer, search, input and output
    row("ldi",  emit_simple, 0xA0, 0, ED),
    row("ldir", emit_simple, 0xB0, 0, ED),
    row("ldd",  emit_simple, 0xA8, 0, ED),
    row("lddr", emit_simple, 0xB8, 0, ED),
    row("cpi",  emit_simple, 0xA1, 0, ED),
    row("cpir", emit_simple, 0xB1, 0, ED),
    row("cpd",  emit_simple, 0xA9, 0, ED),
    row("cpdr", emit_simple, 0xB9, 0, ED),
    row("ini",  emit_simple, 0xA2, 0, ED),
    row("inir", emit_simple, 0xB2, 0, ED),
    row("ind",  emit_simple, 0xAA, 0, ED),
    row("indr", emit_simple, 0xBA, 0, ED),
    row("outi", emit_simple, 0xA3, 0, ED),
    row("otir", emit_simple, 0xB3, 0, ED),
    row("outd", emit_simple, 0xAB, 0, ED),
    row("otdr", emit_simple, 0xBB, 0, ED),
    // 8-bit arithmetic and logic (p1), 16-bit add (p2)
    row("add",  emit_add, 0x80, 0x09),
    row("adc",  emit_adc_sbc, 0x88, 0x4A),
    row("sub",  emit_alu, 0x90),
    row("sbc",  emit_adc_sbc, 0x98, 0x42),
    row("and",  emit_alu, 0xA0),
    row("xor",  emit_alu, 0xA8),
    row("or",   emit_alu, 0xB0),
    row("cp",   emit_alu, 0xB8),
    row("inc",  emit_inc_dec, 0x04, 0x03),
    row("dec",  emit_inc_dec, 0x05, 0x0B),
    // general purpose and control
    row("daa",  emit_simple, 0x27),
    row("cpl",  emit_simple, 0x2F),
    row("neg",  emit_simple, 0x44, 0, ED),
    row("ccf",  emit_simple, 0x3F),
    row("scf",  emit_simple, 0x37),
    row("nop",  emit_simple, 0x00),
    row("halt", emit_simple, 0x76),
    row("di",   emit_simple, 0xF3),
    row("ei",   emit_simple, 0xFB),
    row("im",   emit_im),
    // rotates and shifts
    row("rlca", emit_simple, 0x07),
    row("rla",  emit_simple, 0x17),
    row("rrca", emit_simple, 0x0F),
    row("rra",  emit_simple, 0x1F),
    row("rlc",  emit_rotate, 0x00),
    row("rrc",  emit_rotate, 0x08),
    row("rl",   emit_rotate, 0x10),
    row("rr",   emit_rotate, 0x18),
    row("sla",  emit_rotate, 0x20),
    row("sra",  emit_rotate, 0x28),
    row("sll",  emit_rotate, 0x30),
    row("srl",  emit_rotate, 0x38),
    row("rld",  emit_simple, 0x6F, 0, ED),
    row("rrd",  emit_simple, 0x67, 0, ED),
    // bit set, reset and test
    row("bit",  emit_bit, 0x40),
    row("res",  emit_res_set, 0x80),
    row("set",  emit_res_set, 0xC0),
    // jumps, calls and returns
    row("jp",   emit_jp),
    row("jr",   emit_jr),
    row("djnz", emit_djnz),
    row("call", emit_call),
    row("ret",  emit_ret),
    row("reti", emit_simple, 0x4D, 0, ED),
    row("retn", emit_simple, 0x45, 0, ED),
    row("rst",  emit_rst),
    // input and output
    row("in",   emit_in),
    row("out",  emit_out),
};

}  // namespace

// The 8080 mnemonics that are no Z80 mnemonic, with the Z80 spelling.
constexpr IntelMnemonic _intel_mnemonics[] = {
    {"mov", "ld r, r"},          {"mvi", "ld r, n"},          {"lxi", "ld rr, nn"},
    {"lda", "ld a, (nn)"},       {"sta", "ld (nn), a"},       {"lhld", "ld hl, (nn)"},
    {"shld", "ld (nn), hl"},     {"ldax", "ld a, (rr)"},      {"stax", "ld (rr), a"},
    {"xchg", "ex de, hl"},       {"xthl", "ex (sp), hl"},     {"sphl", "ld sp, hl"},
    {"pchl", "jp (hl)"},         {"inr", "inc r"},            {"dcr", "dec r"},
    {"inx", "inc rr"},           {"dcx", "dec rr"},           {"dad", "add hl, rr"},
    {"sbb", "sbc a, r"},         {"ana", "and r"},            {"xra", "xor r"},
    {"ora", "or r"},             {"cmp", "cp r"},             {"adi", "add a, n"},
    {"aci", "adc a, n"},         {"sui", "sub n"},            {"sbi", "sbc a, n"},
    {"ani", "and n"},            {"xri", "xor n"},            {"ori", "or n"},
    {"ral", "rla"},              {"rar", "rra"},              {"cma", "cpl"},
    {"stc", "scf"},              {"cmc", "ccf"},              {"hlt", "halt"},
    {"jmp", "jp nn"},            {"jnz", "jp nz, nn"},        {"jz", "jp z, nn"},
    {"jnc", "jp nc, nn"},        {"jc", "jp c, nn"},          {"jpo", "jp po, nn"},
    {"jpe", "jp pe, nn"},        {"jm", "jp m, nn"},          {"cnz", "call nz, nn"},
    {"cz", "call z, nn"},        {"cnc", "call nc, nn"},      {"cc", "call c, nn"},
    {"cpo", "call po, nn"},      {"cpe", "call pe, nn"},      {"cm", "call m, nn"},
    {"rnz", "ret nz"},           {"rz", "ret z"},             {"rnc", "ret nc"},
    {"rc", "ret c"},             {"rpo", "ret po"},           {"rpe", "ret pe"},
    {"rp", "ret p"},             {"rm", "ret m"},
};

namespace {

constexpr const auto& INTEL = _intel_mnemonics;
constexpr size_t ROW_COUNT = std::size(ROWS_Z80) + std::size(INTEL) + 1;

constexpr std::array<OpcodeEntry, ROW_COUNT> make_opcodes() {
  std::array<OpcodeEntry, ROW_COUNT> table{};
  size_t at = 0;
  for (const OpcodeEntry& r : ROWS_Z80) table[at++] = r;
  for (size_t i = 0; i < std::size(INTEL); ++i)
    table[at++] = row(INTEL[i].name, emit_intel_mnemonic, static_cast<int32_t>(i));
  table[at] = {nullptr, 0, 0, 0, 0, 0, 0, nullptr};
  return table;
}

constexpr auto OPCODES = make_opcodes();
constexpr OpcodeEntry NO_PREFIXES[] = {{nullptr, 0, 0, 0, 0, 0, 0, nullptr}};

}  // namespace

const int32_t _cpu = RT_CPU_Z80;
const RegisterEntry* const _regs = REGISTERS;
const OpcodeEntry* const _prefix = NO_PREFIXES;
const OpcodeEntry* const _opcode = OPCODES.data();
// `cpu` names only the processor itself.
constexpr CpuName CPU_NAMES[] = {{"z80", 0}, {nullptr, 0}};
const CpuName* const _cpu_names = CPU_NAMES;

}  // namespace krel::as

// The 8080 instruction rows (mnemonic, opcode, register-field position,
// rst shift, Encoder) and the registers; the 8085 table extends these rows.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include "encoders.h"

namespace krel::as::i8080 {

inline constexpr RegisterEntry REGISTERS[] = {
    // name   code pair class
    {"b",   0, 0, 0x1f},
    {"c",   1, 0, 0x01},
    {"d",   2, 1, 0x1f},
    {"e",   3, 0, 0x01},
    {"h",   4, 2, 0x17},
    {"l",   5, 0, 0x01},
    {"m",   6, 3, 0x25},
    {"a",   7, 0, 0x01},
    {"bc",  0, 0, 0x1e},
    {"de",  1, 1, 0x1e},
    {"hl",  2, 2, 0x36},
    {"sp",  3, 3, 0x02},
    {"psw", 3, 3, 0x10},
    {nullptr, 0, 0, 0},
};

constexpr OpcodeEntry row(const char* name, int32_t opcode, Encoder encoder, int32_t field = 0, int32_t shift = 0) {
  return {name, opcode, field, shift, 0, 0, 0, encoder};
}

inline constexpr OpcodeEntry ROWS_8080[] = {
    row("nop",  0x00, emit_simple),
    row("mov",  0x40, emit_reg__reg___only8bit),
    row("add",  0x80, emit_reg_with_offset___only8bit, 0),
    row("adc",  0x88, emit_reg_with_offset___only8bit, 0),
    row("sub",  0x90, emit_reg_with_offset___only8bit, 0),
    row("sbb",  0x98, emit_reg_with_offset___only8bit, 0),
    row("ana",  0xA0, emit_reg_with_offset___only8bit, 0),
    row("xra",  0xA8, emit_reg_with_offset___only8bit, 0),
    row("ora",  0xB0, emit_reg_with_offset___only8bit, 0),
    row("cmp",  0xB8, emit_reg_with_offset___only8bit, 0),
    row("lxi",  0x01, emit_reg__16bit_value___only16bit, 4),
    row("stax", 0x02, emit_reg_with_offset___only_b_d, 4),
    row("inx",  0x03, emit_reg_with_offset___only16bit, 4),
    row("dcx",  0x0B, emit_reg_with_offset___only16bit, 4),
    row("inr",  0x04, emit_reg_with_offset___only8bit, 3),
    row("dcr",  0x05, emit_reg_with_offset___only8bit, 3),
    row("rlc",  0x07, emit_simple),
    row("ral",  0x17, emit_simple),
    row("daa",  0x27, emit_simple),
    row("stc",  0x37, emit_simple),
    row("rrc",  0x0F, emit_simple),
    row("rar",  0x1F, emit_simple),
    row("cma",  0x2F, emit_simple),
    row("cmc",  0x3F, emit_simple),
    row("shld", 0x22, emit_16bit_address),
    row("sta",  0x32, emit_16bit_address),
    row("lhld", 0x2A, emit_16bit_address),
    row("lda",  0x3A, emit_16bit_address),
    row("mvi",  0x06, emit_reg__8bit_value___only8bit),
    row("rnz",  0xC0, emit_simple),
    row("rnc",  0xD0, emit_simple),
    row("rpo",  0xE0, emit_simple),
    row("rp",   0xF0, emit_simple),
    row("pop",  0xC1, emit_reg_with_offset___only16bitpsw, 4),
    row("push", 0xC5, emit_reg_with_offset___only16bitpsw, 4),
    row("jnz",  0xC2, emit_16bit_value),
    row("jnc",  0xD2, emit_16bit_value),
    row("jpo",  0xE2, emit_16bit_value),
    row("jp",   0xF2, emit_16bit_value),
    row("jmp",  0xC3, emit_16bit_value),
    row("out",  0xD3, emit_8bit_port),
    row("xthl", 0xE3, emit_simple),
    row("di",   0xF3, emit_simple),
    row("cnz",  0xC4, emit_16bit_value),
    row("cnc",  0xD4, emit_16bit_value),
    row("cpo",  0xE4, emit_16bit_value),
    row("cp",   0xF4, emit_16bit_value),
    row("adi",  0xC6, emit_8bit_value),
    row("sui",  0xD6, emit_8bit_value),
    row("ani",  0xE6, emit_8bit_value),
    row("ori",  0xF6, emit_8bit_value),
    row("rz",   0xC8, emit_simple),
    row("rc",   0xD8, emit_simple),
    row("rpe",  0xE8, emit_simple),
    row("rm",   0xF8, emit_simple),
    row("ret",  0xC9, emit_simple),
    row("pchl", 0xE9, emit_simple),
    row("sphl", 0xF9, emit_simple),
    row("jz",   0xCA, emit_16bit_value),
    row("jc",   0xDA, emit_16bit_value),
    row("jpe",  0xEA, emit_16bit_value),
    row("jm",   0xFA, emit_16bit_value),
    row("in",   0xDB, emit_8bit_port),
    row("xchg", 0xEB, emit_simple),
    row("ei",   0xFB, emit_simple),
    row("cz",   0xCC, emit_16bit_value),
    row("cc",   0xDC, emit_16bit_value),
    row("cpe",  0xEC, emit_16bit_value),
    row("cm",   0xFC, emit_16bit_value),
    row("call", 0xCD, emit_16bit_value),
    row("aci",  0xCE, emit_8bit_value),
    row("sbi",  0xDE, emit_8bit_value),
    row("xri",  0xEE, emit_8bit_value),
    row("cpi",  0xFE, emit_8bit_value),
    row("rst",  0xC7, emit_8bit_value_with_mask_and_offset, 7, 3),
    row("hlt",  0x76, emit_simple),
    row("ldax", 0x0A, emit_reg_with_offset___only_b_d, 4),
    row("dad",  0x09, emit_reg_with_offset___only16bit, 4),
};

inline constexpr OpcodeEntry END_ROW = {nullptr, 0, 0, 0, 0, 0, 0, nullptr};

// The rows of several groups, in order, followed by the ending row.
template <size_t... N>
constexpr auto table_of(const OpcodeEntry (&... groups)[N]) {
  std::array<OpcodeEntry, (N + ... + 0) + 1> table{};
  size_t at = 0;
  ((std::copy(groups, groups + N, table.begin() + at), at += N), ...);
  table[at] = END_ROW;
  return table;
}

inline constexpr OpcodeEntry NO_PREFIXES[] = {END_ROW};

}  // namespace krel::as::i8080

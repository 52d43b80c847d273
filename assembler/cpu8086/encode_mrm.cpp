// Encoders of the 8086 instructions with a ModR/M byte: the arithmetic and
// logic group, mov, the F6 group, inc/dec/xchg and lds/les/lea.
#include "encoders.h"
#include "operands.h"
#include "syntax.h"

namespace krel::as {

namespace {

constexpr int MOD_REG = 0xC0;
constexpr int BIT_W = 1;
constexpr int BIT_D = 2;
constexpr int SIGN_EXTEND = 2;         // 83: an 8-bit immediate for a word
constexpr int RM_DIRECT_ADDRESS = 6;   // mod 00: a 16-bit address follows

bool is_reg(const Token* op) { return is_reg_8bit(op) || is_reg_16bit(op); }
bool is_memory(const Token* op) { return is_address(op) || is_reg_address(op); }
int w_of(const Token* reg) { return is_reg_16bit(reg) ? BIT_W : 0; }

// A memory operand's ModR/M part: a direct address or through registers.
void emit_mrm_memory(Token*& op, int reg_field) {
  if (is_address(op))
    emit_mrm_direct(op, reg_field);
  else
    emit_mrm_pointer(op, reg_field);
}

// Size keyword allowed by the register operand of a register/memory form.
void validate_per_register(const Token* stmt, const Token* reg) {
  bool wide = is_reg_16bit(reg);
  validate(stmt, !wide, wide, false, false);
}

[[noreturn]] void fail_no_form(const Token* stmt) { error_expr(stmt, "invalid arguments"); }

// Forms shared by the arithmetic group and mov: register with register, and
// register with memory either way. Returns false when no form matches.
bool emit_reg_or_memory(Token* stmt, Token** ops, int p1, int direction) {
  Token*& o0 = ops[0];
  Token*& o1 = ops[1];
  if (is_reg_8bit(o0) && is_reg_8bit(o1)) {
    validate(stmt, true, false, false, false);
    out_byte(p1);
    out_byte(MOD_REG | reg_code(o0) | reg_code(o1) << 3);
  } else if (is_reg_16bit(o0) && is_reg_16bit(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(p1 | BIT_W);
    out_byte(MOD_REG | reg_code(o0) | reg_code(o1) << 3);
  } else if (is_memory(o0) && is_reg(o1)) {
    validate_per_register(stmt, o1);
    out_byte(p1 | w_of(o1));
    emit_mrm_memory(o0, reg_code(o1) << 3);
  } else if (is_reg(o0) && is_memory(o1)) {
    validate_per_register(stmt, o0);
    out_byte(p1 | direction | w_of(o0));
    emit_mrm_memory(o1, reg_code(o0) << 3);
  } else {
    return false;
  }
  return true;
}

// One memory operand whose size comes from the keyword (F6 and FE groups).
void emit_sized_memory(Token* stmt, Token*& op, int opcode, int reg_field) {
  validate(stmt, true, true, false, false);
  int w = require_pointer_size(stmt);
  out_byte(opcode | w);
  emit_mrm_memory(op, reg_field);
}

// A word immediate of the arithmetic group after `opcode` (80, the w bit
// clear) and its ModR/M part: with -O, 83 and a sign-extended byte when the
// value lies in -128..127, chosen by the linker when only it knows the value.
template <typename Modrm>
void emit_word_immediate(int opcode, Modrm modrm, const Token* imm) {
  emit_sign_extended(opcode | SIGN_EXTEND | BIT_W, opcode | BIT_W, modrm, imm);
}

// -O, ax and a word immediate: 83 /n ib when the value lies in -128..127
// (as long as the accumulator form, and what other assemblers write), else
// the accumulator form.
void emit_accumulator_immediate(const OpcodeEntry& row, const Token* imm) {
  int modrm = MOD_REG | row.p3;
  if (is_short_number(imm)) {
    out_byte(row.p2 | SIGN_EXTEND | BIT_W);
    out_byte(modrm);
    out_byte(imm->value & 0xff);
    return;
  }
  bool choose = imm->type != TK_NUMBER && !has_dollar(imm);
  if (choose) {
    generate(imm, 0, false);
    select_begin(SELECT_SHORT_VALUE);
    out_byte(row.p2 | SIGN_EXTEND | BIT_W);
    out_byte(modrm);
    emit_short_value(imm);
    select_next();
  }
  out_byte(row.p4 | BIT_W);
  emit_value(imm, 2, false);
  if (choose) select_end();
}

// A memory operand and an immediate: C6/C7 /0 for mov, 80/81 /n and F6/F7 /0
// for the arithmetic group. The size comes from the keyword alone. Returns
// false when the operands are not of this form.
bool emit_memory_immediate(Token* stmt, Token** ops, int opcode, int reg_field,
                           bool sign_extends) {
  Token*& o0 = ops[0];
  const Token* o1 = ops[1];
  bool direct = is_address(o0);
  if (!(direct || is_reg_address(o0)) || !is_value(o1)) return false;
  validate(stmt, true, true, false, false);
  int w = require_pointer_size(stmt);
  PointerModrm m{reg_field | RM_DIRECT_ADDRESS, direct ? o0->right : nullptr};
  if (!direct) m = decide_mrm_pointer(o0, reg_field);
  auto modrm = [&] { write_mrm_pointer(m); };
  if (w && sign_extends)
    emit_word_immediate(opcode, modrm, o1);
  else {
    out_byte(opcode | w);
    modrm();
    emit_value(o1, w ? 2 : 1, false);
  }
  return true;
}

// Two-operand xchg: 90+r when one side is ax, else 86/87 with the first
// register (or the register beside a memory operand) in the reg field. Pairs
// of no form keep the message of the one-operand Encoder.
int emit_exchange(Token* stmt, const OpcodeEntry& row, Token** ops) {
  Token*& o0 = ops[0];
  Token*& o1 = ops[1];
  if (is_reg_16bit(o0) && is_reg_16bit(o1) && (is_acc_16bit(o0) || is_acc_16bit(o1))) {
    validate(stmt, false, true, false, false);
    out_byte(row.p1 | reg_code(is_acc_16bit(o0) ? o1 : o0));
  } else if ((is_reg_8bit(o0) && is_reg_8bit(o1)) || (is_reg_16bit(o0) && is_reg_16bit(o1))) {
    validate_per_register(stmt, o0);
    out_byte(row.p2 | w_of(o0));
    out_byte(MOD_REG | reg_code(o0) << 3 | reg_code(o1));
  } else if (is_reg(o0) && is_memory(o1)) {
    validate_per_register(stmt, o0);
    out_byte(row.p2 | w_of(o0));
    emit_mrm_memory(o1, reg_code(o0) << 3);
  } else if (is_reg(o1) && is_memory(o0)) {
    validate_per_register(stmt, o1);
    out_byte(row.p2 | w_of(o1));
    emit_mrm_memory(o0, reg_code(o1) << 3);
  } else {
    fail_argument_count(stmt);
  }
  return 0;
}

}  // namespace

int emit_mrm_simple(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_count(stmt, count, 2);
  const Token* o0 = ops[0];
  const Token* o1 = ops[1];
  // test (group F6) has no direction bit: both operand orders are one opcode;
  // nor a sign-extended immediate.
  bool is_test = row.p2 == 0xF6;
  int direction = is_test ? 0 : BIT_D;
  bool sign_extends = !is_test;
  if (is_acc_8bit(o0) && is_value(o1)) {
    validate(stmt, true, false, false, false);
    out_byte(row.p4);
    emit_value(o1, 1, false);
  } else if (is_acc_16bit(o0) && is_value(o1) &&
             !(sign_extends && ((_optimize && _immediate_size != IMMEDIATE_STRICT_WORD) ||
                                _immediate_size == IMMEDIATE_BYTE))) {
    validate(stmt, false, true, false, false);
    out_byte(row.p4 | BIT_W);
    emit_value(o1, 2, false);
  } else if (is_reg_8bit(o0) && is_value(o1)) {
    validate(stmt, true, false, false, false);
    out_byte(row.p2);
    out_byte(MOD_REG | row.p3 | reg_code(o0));
    emit_value(o1, 1, false);
  } else if (is_reg_16bit(o0) && is_value(o1) && sign_extends) {
    // With -O also ax: 83 /n ib is as long as the accumulator form.
    validate(stmt, false, true, false, false);
    int modrm = MOD_REG | row.p3 | reg_code(o0);
    if (is_acc_16bit(o0) && _immediate_size != IMMEDIATE_BYTE)
      emit_accumulator_immediate(row, o1);
    else
      emit_word_immediate(row.p2, [&] { out_byte(modrm); }, o1);
  } else if (is_reg_16bit(o0) && is_value(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p2 | BIT_W);
    out_byte(MOD_REG | row.p3 | reg_code(o0));
    emit_value(o1, 2, false);
  } else if (!emit_reg_or_memory(stmt, ops, row.p1, direction) &&
             !emit_memory_immediate(stmt, ops, row.p2, row.p3, sign_extends)) {
    fail_no_form(stmt);
  }
  return 0;
}

int emit_mrm_complete(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_count(stmt, count, 2);
  Token*& o0 = ops[0];
  Token*& o1 = ops[1];
  if (is_acc_8bit(o0) && is_address(o1)) {
    validate(stmt, true, false, false, false);
    out_byte(row.p4);
    emit_value(o1->right, 2, false);
  } else if (is_acc_16bit(o0) && is_address(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p4 | BIT_W);
    emit_value(o1->right, 2, false);
  } else if (is_reg_8bit(o0) && is_value(o1)) {
    validate(stmt, true, false, false, false);
    out_byte(row.p6 | reg_code(o0));
    emit_value(o1, 1, false);
  } else if (is_reg_16bit(o0) && is_value(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p6 | 8 | reg_code(o0));
    emit_value(o1, 2, false);
  } else if ((_optimize || _syntax.shortest_always) && is_address(o0) && (is_acc_8bit(o1) || is_acc_16bit(o1))) {
    // -O: the accumulator's own store, A2/A3, a byte shorter.
    validate_per_register(stmt, o1);
    out_byte(row.p4 | BIT_D | w_of(o1));
    emit_value(o0->right, 2, false);
  } else if (emit_reg_or_memory(stmt, ops, row.p1, BIT_D)) {
  } else if (is_reg_16bit(o0) && is_reg_seg(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p5);
    out_byte(MOD_REG | reg_code(o1) << 3 | reg_code(o0));
  } else if (is_reg_seg(o0) && is_reg_16bit(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p5 | BIT_D);
    out_byte(MOD_REG | reg_code(o0) << 3 | reg_code(o1));
  } else if (is_memory(o0) && is_reg_seg(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p5);
    emit_mrm_memory(o0, reg_code(o1) << 3);
  } else if (is_reg_seg(o0) && is_memory(o1)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p5 | BIT_D);
    emit_mrm_memory(o1, reg_code(o0) << 3);
  } else if (!emit_memory_immediate(stmt, ops, row.p2, row.p3, false)) {
    fail_no_form(stmt);
  }
  return 0;
}

int emit_single_mrm(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_count(stmt, count, 1);
  Token*& o0 = ops[0];
  if (is_reg_8bit(o0)) {
    validate(stmt, true, false, false, false);
    out_byte(row.p1);
    out_byte(MOD_REG | row.p2 | reg_code(o0));
  } else if (is_reg_16bit(o0)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p1 | BIT_W);
    out_byte(MOD_REG | row.p2 | reg_code(o0));
  } else {
    emit_sized_memory(stmt, o0, row.p1, row.p2);
  }
  return 0;
}

// imul: one operand in the F6 group; on the 80186 also a 16-bit register, a
// register or memory source (the register itself when left out) and an
// immediate, p3 (69) with a word, p3 OR 2 (6B) with a sign-extended byte.
int emit_imul(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  if (count == 1) return emit_single_mrm(stmt, row, count, ops);
  if (count != 2 && count != 3) fail_argument_count(stmt);
  Token*& o0 = ops[0];
  Token*& src = ops[1];
  const Token* imm = ops[count - 1];
  if (!is_reg_16bit(o0) || !is_value(imm) || (count == 3 && !is_reg_16bit(src) && !is_memory(src)))
    fail_no_form(stmt);
  require_186(stmt);
  validate(stmt, true, true, false, false);
  int reg_field = reg_code(o0) << 3;
  PointerModrm m{MOD_REG | reg_field | reg_code(o0), nullptr};
  if (count == 3 && is_reg_16bit(src))
    m.modrm = MOD_REG | reg_field | reg_code(src);
  else if (count == 3 && is_address(src))
    m = {reg_field | RM_DIRECT_ADDRESS, src->right};
  else if (count == 3)
    m = decide_mrm_pointer(src, reg_field);
  auto modrm = [&] { write_mrm_pointer(m); };
  if (stmt->byte_kw) {
    out_byte(row.p3 | SIGN_EXTEND);
    modrm();
    emit_value(imm, 1, false);
  } else {
    emit_sign_extended(row.p3 | SIGN_EXTEND, row.p3, modrm, imm);
  }
  return 0;
}

int emit_embbed_reg16bit_or_single_mrm(Token* stmt, const OpcodeEntry& row, int count,
                                       Token** ops) {
  require_count(stmt, count, 1);
  Token*& o0 = ops[0];
  if (is_reg_16bit(o0)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p1 | reg_code(o0));
  } else if (is_reg_8bit(o0)) {
    validate(stmt, true, false, false, false);
    out_byte(row.p2);
    out_byte(MOD_REG | row.p3 | reg_code(o0));
  } else {
    emit_sized_memory(stmt, o0, row.p2, row.p3);
  }
  return 0;
}

int emit_xchg(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  if (count == 2) return emit_exchange(stmt, row, ops);
  return emit_embbed_reg16bit_or_single_mrm(stmt, row, count, ops);
}

int emit_reg16bit_single_mrm(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_count(stmt, count, 2);
  Token*& o0 = ops[0];
  Token*& o1 = ops[1];
  if (!is_reg_16bit(o0)) error_expr(o0, "16 bit register expected.");
  validate(stmt, false, false, false, false);
  out_byte(row.p1);
  emit_mrm_memory(o1, row.p2 | reg_code(o0) << 3);
  return 0;
}

int emit_bound(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_186(stmt);
  return emit_reg16bit_single_mrm(stmt, row, count, ops);
}

}  // namespace krel::as

// Encoders of the 8080 family: an opcode byte with register fields filled
// from the operands, then an 8-bit or 16-bit value computed by the linker.
#include "encoders.h"

namespace krel::as {

namespace {

constexpr int CLASS_BD = 0x08;   // stax: also admits [bc], [de]
constexpr int CLASS_MEM = 0x20;  // memory through HL: m, hl, [hl], [m]
constexpr int CODE_MEM = 6;      // register field of memory through HL

// Keywords and operand count, checked first by every Encoder.
void expect(const Token* stmt, int count, int wanted) {
  validate(stmt, false, false, false, false);
  if (count != wanted) error_expr(stmt, "invalid argument count.");
}

void emit_value(const Token* value, int offset, bool wide) {
  bool relocatable = generate(value, offset, false);
  out(!wide ? RT_EMIT_8BIT : relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT, 0, 0, nullptr, 0);
}

void out_op(int type, int value = 0) { out(type, value, 0, nullptr, 0); }

// One-register Encoders differ only in the class mask and the code taken.
int emit_one_register(const Token* stmt, const OpcodeEntry& row, int count, Token** ops, int mask, bool pair) {
  expect(stmt, count, 1);
  out_byte(row.p1 | gen_reg(ops[0], row.p2, mask, pair));
  return 0;
}

}  // namespace

int gen_reg(const Token* operand, int shift, int mask, bool pair) {
  int code;
  if (operand->type == TK_LBRACKET && (mask & (CLASS_BD | CLASS_MEM))) {
    const Token* inner = operand->right;
    if (!inner || inner->type != TK_REGISTER) error_expr(operand, "cpu register expected.");
    int cls = inner->reg->cls;
    if (mask & CLASS_MEM) {
      // Only HL addresses memory; [b] or [de] here would be a pair code.
      if (!(cls & CLASS_MEM)) error_expr(operand, "invalid register type [%x !& %x]", cls, CLASS_MEM);
      code = CODE_MEM;
    } else {
      if (!(cls & mask)) error_expr(operand, "invalid register type [%x !& %x]", cls, mask);
      code = inner->reg->pair;
    }
  } else {
    if (operand->type != TK_REGISTER) error_expr(operand, "cpu register expected.");
    int cls = operand->reg->cls;
    if (!(cls & mask)) error_expr(operand, "invalid register type [%x !& %x]", cls, mask);
    if (pair) code = operand->reg->pair;
    else if ((mask & CLASS_MEM) && (cls & CLASS_MEM)) code = CODE_MEM;
    else code = operand->reg->code;
  }
  return ((code & 7) << shift) & 0xff;
}

int emit_simple(Token* stmt, const OpcodeEntry& row, int count, Token**) {
  expect(stmt, count, 0);
  out_byte(row.p1);
  return 0;
}

int emit_reg__reg___only8bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 2);
  int dst = gen_reg(ops[0], 3, 0x21, false);
  int src = gen_reg(ops[1], 0, 0x21, false);
  out_byte(row.p1 | dst | src);
  return 0;
}

int emit_reg_with_offset___only8bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return emit_one_register(stmt, row, count, ops, _arith_mask, false);
}

int emit_reg_with_offset___only16bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return emit_one_register(stmt, row, count, ops, 0x02, true);
}

int emit_reg_with_offset___only_b_d(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return emit_one_register(stmt, row, count, ops, CLASS_BD, true);
}

int emit_reg_with_offset___only16bitpsw(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return emit_one_register(stmt, row, count, ops, 0x10, true);
}

int emit_reg__16bit_value___only16bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 2);
  out_byte(row.p1 | gen_reg(ops[0], row.p2, 0x02, true));
  emit_value(ops[1], 2, true);
  return 0;
}

int emit_reg__8bit_value___only8bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 2);
  out_byte(row.p1 | gen_reg(ops[0], 3, 0x21, false));
  emit_value(ops[1], 0, false);
  return 0;
}

int emit_16bit_address(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 1);
  out_byte(row.p1);
  const Token* address = ops[0]->type == TK_LBRACKET ? ops[0]->right : ops[0];
  emit_value(address, 2, true);
  return 0;
}

int emit_16bit_value(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 1);
  out_byte(row.p1);
  emit_value(ops[0], 2, true);
  return 0;
}

int emit_8bit_value(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 1);
  out_byte(row.p1);
  emit_value(ops[0], 1, false);
  return 0;
}

// in and out: the port keeps -128..255.
int emit_8bit_port(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 1);
  out_byte(row.p1);
  emit_narrow_byte(ops[0], 1);
  return 0;
}

// rst: the restart number is placed into the opcode by the linker, so the
// whole byte is an expression: p1 OR ((n AND p2) SHL p3).
int emit_8bit_value_with_mask_and_offset(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  expect(stmt, count, 1);
  generate(ops[0], 0, false);
  out_op(RT_PUSH_VALUE, row.p2);
  out_op(RT_AND);
  out_op(RT_PUSH_VALUE, row.p3);
  out_op(RT_SHL);
  out_op(RT_PUSH_VALUE, row.p1);
  out_op(RT_OR);
  out_op(RT_EMIT_8BIT);
  return 0;
}

}  // namespace krel::as

// Encoders of the remaining 8086 instructions: fixed bytes and prefixes,
// aad/aam, in/out, push/pop, the shift and rotate group, and enter.
#include "encoders.h"
#include "operands.h"
#include "syntax.h"

namespace krel::as {

namespace {

constexpr int MOD_REG = 0xC0;
constexpr int RM_DIRECT = 6;

// The port register of in and out.
bool is_dx(const Token* op) { return is_reg_16bit(op) && reg_code(op) == 2; }
bool is_cl(const Token* op) { return is_reg_8bit(op) && reg_code(op) == 1; }

// in and out: the accumulator decides the size, the port is dx or a value.
void emit_port(const OpcodeEntry& row, const Token* acc, const Token* port,
               const Token* error_at) {
  int w;
  if (is_acc_8bit(acc))
    w = 0;
  else if (is_acc_16bit(acc))
    w = 1;
  else
    fail_arguments(error_at);
  if (is_dx(port)) {
    out_byte(row.p2 | w);
  } else if (is_value(port)) {
    out_byte(row.p1 | w);
    emit_narrow_byte(port, 1);
  } else {
    fail_arguments(error_at);
  }
}

}  // namespace

int emit_simple(Token* stmt, const OpcodeEntry& row, int count, Token**) {
  validate(stmt, false, false, false, false);
  require_count(stmt, count, 0);
  out_byte(row.p1);
  return 0;
}

int emit_simple_186(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_186(stmt);
  return emit_simple(stmt, row, count, ops);
}

int emit_simple_186_strict(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  if (_syntax.strict_cpu) require_186(stmt);
  return emit_simple(stmt, row, count, ops);
}

int emit_enter(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_186(stmt);
  validate(stmt, false, false, false, false);
  require_count(stmt, count, 2);
  for (int i = 0; i < 2; ++i)
    if (!is_value(ops[i])) fail_arguments(ops[i]);
  out_byte(row.p1);
  emit_value(ops[0], 2, false);
  emit_value(ops[1], 1, false);
  return 0;
}

int emit_simple_2bytes(Token* stmt, const OpcodeEntry& row, int count, Token**) {
  validate(stmt, false, false, false, false);
  require_count(stmt, count, 0);
  out_byte(row.p1);
  out_byte(row.p2);
  return 0;
}

int emit_input(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  validate(stmt, false, false, false, false);
  require_count(stmt, count, 2);
  emit_port(row, ops[0], ops[1], ops[0]);
  return 0;
}

int emit_output(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  validate(stmt, false, false, false, false);
  require_count(stmt, count, 2);
  emit_port(row, ops[1], ops[0], ops[0]);
  return 0;
}

int emit_push_pop(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_count(stmt, count, 1);
  Token*& o0 = ops[0];
  if (is_reg_16bit(o0)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p1 | reg_code(o0));
  } else if (is_reg_seg(o0)) {
    validate(stmt, false, true, false, false);
    out_byte(row.p4 | reg_code(o0) << 3);
  } else if (row.p5 && is_value(o0)) {
    // push of a value (80186): p5 (68) with a word, p5 OR 2 (6A) with a
    // sign-extended byte, which `byte` asks for.
    require_186(stmt);
    validate(stmt, true, true, false, false);
    if (stmt->byte_kw) {
      out_byte(row.p5 | 2);
      emit_value(o0, 1, false);
    } else {
      emit_sign_extended(row.p5 | 2, row.p5, [] {}, o0);
    }
  } else {
    validate(stmt, true, true, false, false);
    int w = require_pointer_size(stmt);
    out_byte(row.p2 | w);
    if (is_address(o0))
      emit_mrm_direct(o0, row.p3);
    else
      emit_mrm_pointer(o0, row.p3);
  }
  return 0;
}

int emit_shift_rotate(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  require_count(stmt, count, 2);
  Token*& o0 = ops[0];
  const Token* o1 = ops[1];
  int op = row.p1;
  PointerModrm m{row.p2, nullptr};
  if (is_reg_8bit(o0)) {
    validate(stmt, true, false, false, false);
    m.modrm = MOD_REG | row.p2 | reg_code(o0);
  } else if (is_reg_16bit(o0)) {
    validate(stmt, false, true, false, false);
    op |= 1;
    m.modrm = MOD_REG | row.p2 | reg_code(o0);
  } else if (is_address(o0)) {
    validate(stmt, true, true, false, false);
    op |= require_pointer_size(stmt);
    m = {row.p2 | RM_DIRECT, o0->right};
  } else if (is_reg_address(o0)) {
    validate(stmt, true, true, false, false);
    op |= require_pointer_size(stmt);
    m = decide_mrm_pointer(o0, row.p2);
  } else {
    fail_arguments(o0);
  }
  if (is_cl(o1)) {
    op |= 2;
  } else if (!is_value(o1)) {
    error_expr(o1, "invalid arguments. [Supported values: 1, cl]");
  } else if (o1->type != TK_NUMBER || o1->value != 1) {
    // A count other than 1 (80186): p3 (C0) with the count as a byte. With
    // -O a count that only the linker knows may still be 1.
    require_186(stmt);
    int by_count = row.p3 | (op & 1);
    bool choose = _optimize && o1->type != TK_NUMBER && !has_dollar(o1);
    if (choose) {
      generate(o1, 0, false);
      select_begin(SELECT_ONE);
      out_byte(op);
      write_mrm_pointer(m);
      select_next();
    }
    out_byte(by_count);
    write_mrm_pointer(m);
    emit_value(o1, 1, false);
    if (choose) select_end();
    return 0;
  }
  out_byte(op);
  write_mrm_pointer(m);
  return 0;
}

}  // namespace krel::as

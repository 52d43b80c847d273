// Encoders of the 8086 control transfers: call/jmp, conditional jumps, loops,
// returns and int. Displacements are left to the linker as expressions.
#include "encoders.h"
#include "operands.h"
#include "syntax.h"

namespace krel::as {

namespace {

constexpr int MOD_REG = 0xC0;
constexpr int JMP_SHORT = 0xEB;  // jmp with an 8-bit displacement

void out_record(int type, int value = 0) { out(type, value, 0, nullptr, 0); }

// Writes t's value, made relative to the end of a field of `width` bytes
// when it depends on a name or on $. Returns whether it did.
bool generate_relative(const Token* t, int width) {
  bool relocatable = generate(t, width, false) || _syntax.colon_far;
  if (relocatable) {
    out_record(RT_PUSH_CURRENT_POSITION, width);
    out_record(RT_SUB);
  }
  return relocatable;
}

// A relative target as a displacement of `width` bytes (1 or 2). The short
// form has a record of its own, so that the linker checks its signed range
// and reports the real distance.
void emit_relative(const Token* t, int width) {
  bool relocatable = generate_relative(t, width);
  if (width == 1)
    out_record(RT_EMIT_8BIT_RELATIVE);
  else
    out_record(relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT);
}

// The 4-byte far address: offset word, then segment word.
void emit_far_target(int count, Token** ops) {
  const Token* offset = ops[0];
  const Token* segment = ops[0];
  if (count == 2) {
    segment = ops[1];
  } else if (ops[0]->type == TK_COLON) {
    offset = ops[0]->right;
    segment = ops[0]->left;
  }
  generate_far_address(offset, segment, 2);
}

// The longer forms of a conditional jump or loop: the short instruction
// skipping (or taken over) an unconditional near or far jump to the target.
void emit_long_jump(const OpcodeEntry& row, int count, Token** ops, bool far) {
  if (far) {
    out_byte(5);
    out_byte(row.p3);
    emit_far_target(count, ops);
  } else {
    out_byte(3);
    out_byte(row.p2);
    emit_relative(ops[0], 2);
  }
}

// -O, a jump without a distance keyword: `short_form` when the target lies
// within reach of its 8-bit displacement, else `long_form` (both write their
// records from the instruction's first byte). A target given as a number is
// the displacement itself; any other is left to the linker, which tests the
// displacement of the 2-byte short form.
template <typename Short, typename Long>
void emit_jump_choice(const Token* t, Short short_form, Long long_form) {
  if (t->type == TK_NUMBER && _syntax.colon_far) {
    long_form();
    return;
  }
  if (t->type == TK_NUMBER) {
    if (t->value >= -128 && t->value <= 127)
      short_form();
    else
      long_form();
    return;
  }
  generate_relative(t, 2);
  select_begin(SELECT_SHORT_JUMP);
  short_form();
  select_next();
  long_form();
  select_end();
}

// `SEG:OFF` in a syntax where it is a far target by itself.
bool is_far_colon(const Token* op) { return _syntax.colon_far && op->type == TK_COLON; }

// The 80386's near conditional jump, 0F 80+cc rel16, where the level has it.
void emit_jump_cc_near(const OpcodeEntry& row, const Token* stmt, const Token* target) {
  if (_cpu_level < CPU_ALL) error_expr(stmt, "no instruction for this cpu level");
  out_byte(0x0F);
  out_byte(row.p1 + 0x10);
  emit_relative(target, 2);
}

// Whether a jump's form is left to -O: no distance keyword, one value.
bool jump_is_open(const Token* stmt, int count, Token** ops, bool optimize = _optimize) {
  return optimize && !stmt->short_kw && !stmt->near_kw && !stmt->far_kw && count == 1 &&
         is_value(ops[0]) && !is_far_colon(ops[0]);
}

// call and jmp but the short jmp. `word` before a memory target says only
// its size, as in `push word [di]`: the near form.
void encode_call(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  if (stmt->word_kw && !stmt->far_kw && count == 1 && (is_address(ops[0]) || is_reg_address(ops[0])))
    stmt->word_kw = false;
  validate_distance(stmt, false, true, true);
  if (count == 1 && is_far_colon(ops[0])) {
    if (stmt->far_kw) error_expr(stmt, "mismatch in operand sizes");
    stmt->far_kw = true;
  }
  bool far = stmt->far_kw;
  int mem_field = far ? row.p6 : row.p5;
  if (count == 2 && far) {
    out_byte(row.p2);
    emit_far_target(count, ops);
    return;
  }
  if (count != 1) fail_arguments(count == 0 ? stmt : ops[0]);
  Token*& o0 = ops[0];
  if (far && o0->type != TK_LBRACKET) {
    out_byte(row.p2);
    emit_far_target(count, ops);
  } else if (is_reg_16bit(o0)) {
    out_byte(row.p3);
    out_byte(MOD_REG | row.p4 | reg_code(o0));
  } else if (is_address(o0)) {
    out_byte(row.p3);
    emit_mrm_direct(o0, mem_field);
  } else if (is_reg_address(o0)) {
    out_byte(row.p3);
    emit_mrm_pointer(o0, mem_field);
  } else if (is_value(o0)) {
    out_byte(row.p1);
    emit_relative(o0, 2);
  } else {
    fail_arguments(o0);
  }
}

}  // namespace

int emit_call(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  encode_call(stmt, row, count, ops);
  warn_dollar_target(count, ops);
  return 0;
}

int emit_jmp(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  if (jump_is_open(stmt, count, ops)) {
    validate_distance(stmt, true, true, true);
    const Token* t = ops[0];
    emit_jump_choice(
        t, [&] { out_byte(JMP_SHORT); emit_relative(t, 1); },
        [&] { out_byte(row.p1); emit_relative(t, 2); });
  } else if (!stmt->short_kw) {
    encode_call(stmt, row, count, ops);
  } else {
    validate_distance(stmt, true, true, true);
    if (count != 1) fail_arguments(count == 0 ? stmt : ops[0]);
    if (!is_value(ops[0])) fail_arguments(ops[0]);
    out_byte(JMP_SHORT);
    emit_relative(ops[0], 1);
  }
  warn_dollar_target(count, ops);
  return 0;
}

int emit_jump_cc(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  validate_distance(stmt, true, true, true);
  bool far = stmt->far_kw;
  if (!(count == 1 || (count == 2 && far))) fail_argument_count(stmt);
  bool near386 = _syntax.strict_cpu;  // the long forms as nasm has them
  if (near386 && far) error_expr(stmt, "no instruction for this cpu level");
  if (jump_is_open(stmt, count, ops, _optimize || _syntax.shortest_always)) {
    if (near386 && _cpu_level >= CPU_ALL)
      emit_jump_choice(
          ops[0], [&] { out_byte(row.p1); emit_relative(ops[0], 1); },
          [&] { emit_jump_cc_near(row, stmt, ops[0]); });
    else
      emit_jump_choice(
          ops[0], [&] { out_byte(row.p1); emit_relative(ops[0], 1); },
          [&] { out_byte(invert_comparsion(row.p1)); emit_long_jump(row, count, ops, false); });
  } else if (near386 && stmt->near_kw) {
    emit_jump_cc_near(row, stmt, ops[0]);
  } else if (far || stmt->near_kw) {
    out_byte(invert_comparsion(row.p1));
    emit_long_jump(row, count, ops, far);
  } else {
    out_byte(row.p1);
    emit_relative(ops[0], 1);
  }
  warn_dollar_target(count, ops);
  return 0;
}

int emit_loop(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  validate_distance(stmt, true, true, true);
  bool far = stmt->far_kw;
  if (!(count == 1 || (count == 2 && far))) fail_argument_count(stmt);
  if (_syntax.short_loops_only && (far || stmt->near_kw)) error_expr(stmt, "no instruction for this cpu level");
  if (_syntax.short_loops_only && stmt->short_kw) error_expr(stmt, "mismatch in operand sizes");
  auto long_form = [&] {
    out_byte(row.p1);
    out_byte(2);
    out_byte(row.p4);
    emit_long_jump(row, count, ops, far);
  };
  if (jump_is_open(stmt, count, ops) && !_syntax.short_loops_only) {
    emit_jump_choice(
        ops[0], [&] { out_byte(row.p1); emit_relative(ops[0], 1); }, long_form);
  } else if (far || stmt->near_kw) {
    long_form();
  } else {
    out_byte(row.p1);
    emit_relative(ops[0], 1);
  }
  warn_dollar_target(count, ops);
  return 0;
}

int emit_ret(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  // nasm's `ret word 8`: the size of the immediate, which is a word anyway.
  if (_syntax.operand_sizes && count == 1 && is_value(ops[0])) {
    if (stmt->byte_kw || stmt->dword_kw || stmt->qword_kw) error_expr(stmt, "mismatch in operand sizes");
    stmt->word_kw = false;
  }
  validate_distance(stmt, false, false, true);
  int op = stmt->far_kw ? row.p2 : row.p1;
  if (count == 0) {
    out_byte(op | 1);
  } else if (count == 1) {
    if (!is_value(ops[0])) error_expr(ops[0], "constant value expected.");
    out_byte(op);
    generate(ops[0], 2, false);
    out_record(RT_EMIT_16BIT);
  } else {
    fail_argument_count(stmt);
  }
  return 0;
}

int emit_int(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  validate(stmt, false, false, false, false);
  require_count(stmt, count, 1);
  const Token* o0 = ops[0];
  if (!is_value(o0)) error_expr(o0, "interrupt value expected.");
  if (o0->type == TK_NUMBER && o0->value == 3 && !_syntax.int3_long) {
    out_byte(row.p1);
  } else {
    out_byte(row.p1 | 1);
    emit_narrow_byte(o0, 1);
  }
  return 0;
}

}  // namespace krel::as

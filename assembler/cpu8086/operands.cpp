// 8086 operand classes, the rm field of memory operands, and the steps that
// write value fields and ModR/M bytes for every Encoder.
#include "operands.h"
#include "syntax.h"
#include "parser.h"

namespace krel::as {

namespace {

constexpr int32_t CLS_8BIT = 0x01;
constexpr int32_t CLS_16BIT = 0x02;
constexpr int32_t CLS_SEG = 0x04;
constexpr int32_t CLS_PTR = 0x08;

constexpr int RM_DIRECT = 6;  // mod 00: a 16-bit address; mod 10: [bp+disp16]
constexpr int MOD_DISP8 = 0x40;
constexpr int MOD_DISP16 = 0x80;

bool has_class(const Token* op, int32_t cls) {
  return op && op->type == TK_REGISTER && op->reg && (op->reg->cls & cls) != 0;
}

bool is_ptr_register(const Token* node) { return has_class(node, CLS_PTR); }

// No bracket inside, and every register a pointer register.
bool is_value_or_ptr(const Token* op) {
  if (!op) return true;
  if (op->type == TK_LBRACKET) return false;
  if (op->type == TK_REGISTER && !is_ptr_register(op)) return false;
  return is_value_or_ptr(op->left) && is_value_or_ptr(op->right);
}

int count_registers(const Token* tree) {
  if (!tree) return 0;
  return (tree->type == TK_REGISTER ? 1 : 0) + count_registers(tree->left) +
         count_registers(tree->right);
}

const Token* require_ptr_register(const Token* node) {
  if (!is_ptr_register(node)) error_expr(node, "pointer register expected.");
  return node;
}

// rm of a pair of pointer registers, either order; -1 for no 8086 pair.
int pair_rm(int a, int b) {
  constexpr int BX = 3, BP = 5, SI = 6, DI = 7;
  if (a > b) {
    int t = a;
    a = b;
    b = t;
  }
  if (a == BX && b == SI) return 0;
  if (a == BX && b == DI) return 1;
  if (a == BP && b == SI) return 2;
  if (a == BP && b == DI) return 3;
  return -1;
}

}  // namespace

bool is_acc_8bit(const Token* op) { return has_class(op, CLS_8BIT) && op->reg->code == 0; }
bool is_acc_16bit(const Token* op) { return has_class(op, CLS_16BIT) && op->reg->code == 0; }
bool is_reg_8bit(const Token* op) { return has_class(op, CLS_8BIT); }
bool is_reg_16bit(const Token* op) { return has_class(op, CLS_16BIT); }
bool is_reg_seg(const Token* op) { return has_class(op, CLS_SEG); }

int reg_code(const Token* op) { return op->reg->code & 7; }

bool is_value(const Token* op) {
  if (!op) return true;
  if (op->type == TK_REGISTER || op->type == TK_LBRACKET) return false;
  return is_value(op->left) && is_value(op->right);
}

bool is_address(const Token* op) {
  return op->type == TK_LBRACKET && op->right && is_value(op->right);
}

bool is_reg_address(const Token* op) {
  return op->type == TK_LBRACKET && op->right && is_value_or_ptr(op->right);
}

namespace {

// The pointer registers of a sum, each added: none subtracted, scaled or
// under another operator, at most two.
void collect_registers(const Token* node, bool added, const Token* op, const Token** found, int& n) {
  if (!node) return;
  if (node->type == TK_REGISTER) {
    if (!added || n == 2) error_expr(op, "invalid pointer register");
    found[n++] = require_ptr_register(node);
  } else if (node->type == TK_PLUS || node->type == TK_MINUS) {
    collect_registers(node->left, added, op, found, n);
    collect_registers(node->right, node->type == TK_PLUS ? added : false, op, found, n);
  } else if (count_registers(node) != 0) {
    error_expr(op, "invalid pointer register");
  }
}

// get_mrm for registers anywhere in the sum (`[table+bx]`, `[4+si+bx]`).
int get_mrm_anywhere(const Token* op) {
  const Token* found[2] = {};
  int n = 0;
  collect_registers(op->right, true, op, found, n);
  if (n == 0) error_expr(op, "pointer register expected [Token: %s]", op->text.c_str());
  if (n == 2) {
    int rm = pair_rm(reg_code(found[0]), reg_code(found[1]));
    if (rm < 0) error_expr(op, "invalid pointer register");
    return rm;
  }
  switch (reg_code(found[0])) {
    case 3: return 7;  // bx
    case 6: return 4;  // si
    case 7: return 5;  // di
    default: return RM_DIRECT;  // bp: [bp+disp]; a lone [bp] takes a zero byte
  }
}

}  // namespace

int get_mrm(const Token* op) {
  if (op->type != TK_LBRACKET) error_expr(op, "'[' expected");
  if (_syntax.registers_anywhere) return get_mrm_anywhere(op);
  // The pointer registers stand first: walk down the left children until a
  // register or a node joining two registers.
  const Token* first = nullptr;
  const Token* second = nullptr;
  bool only_add_sub = true;  // every node passed adds its left side
  for (const Token* node = op->right; node; node = node->left) {
    if (node->type == TK_REGISTER) {
      first = require_ptr_register(node);
      break;
    }
    if (node->left && node->right && node->left->type == TK_REGISTER &&
        node->right->type == TK_REGISTER) {
      second = require_ptr_register(node->right);
      first = require_ptr_register(node->left);
      if (node->type != TK_PLUS) error_expr(node, "'+' expected between pointer registers.");
      break;
    }
    if (node->type != TK_PLUS && node->type != TK_MINUS) only_add_sub = false;
  }
  if (!first) error_expr(op, "pointer register expected [Token: %s]", op->text.c_str());
  // A register elsewhere in the brackets, or one scaled or divided on the way
  // down, would drop out of the address: refuse rather than encode another.
  int rm = second ? pair_rm(reg_code(first), reg_code(second)) : 0;
  if (rm < 0 || !only_add_sub || count_registers(op->right) != (second ? 2 : 1))
    error_expr(op, "invalid pointer register");
  if (second) return rm;
  switch (reg_code(first)) {
    case 3: return 7;  // bx
    case 6: return 4;  // si
    case 7: return 5;  // di
    default: break;    // bp
  }
  // [bp] alone has no 8086 encoding; rm 6 means [bp+disp16].
  if (op->right == first)
    error_expr(op, "invalid usage of bp register. 8086 only support [bp+XX].");
  return RM_DIRECT;
}

int invert_comparsion(int opcode) { return opcode ^ 1; }

void emit_value(const Token* expr, int width, bool segment) {
  // A byte field written is what `byte` on an immediate asks for.
  if (width == 1 && _immediate_size == IMMEDIATE_BYTE) _immediate_size = 0;
  bool relocatable = generate(expr, width, segment);
  if (width == 1)
    out(RT_EMIT_8BIT, 0, 0, nullptr, 0);
  else
    out(relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT, 0, 0, nullptr, 0);
}

void emit_mrm_direct(const Token* op, int base) {
  out_byte(base | RM_DIRECT);
  emit_value(op->right, 2, false);
}

PointerModrm decide_mrm_pointer(Token*& op, int base) {
  int modrm = base | get_mrm(op);
  int32_t sized = op->value;  // a size keyword in the brackets: 1 byte, 2 word
  op = optimize(filter_registers(op));
  const Token* disp = op->right;
  if (sized == 1) return {modrm | MOD_DISP8, disp, 1, false, true};
  if (sized == 2) return {modrm | MOD_DISP16, disp};
  // With -O a displacement of a word field counts by its low 16 bits, as the
  // linker's choice does: -65536 is none; beyond a word it is refused.
  bool shortest = _optimize || _syntax.shortest_always;
  int32_t known = disp->value;
  if (shortest && disp->type == TK_NUMBER && known >= -65536 && known <= 65535)
    known = static_cast<int16_t>(known & 0xffff);
  bool needed = disp->type != TK_NUMBER || known != 0 || (modrm & 7) == RM_DIRECT;
  if (!needed) return {modrm, nullptr};
  if (shortest && is_short_number(disp)) return {modrm | MOD_DISP8, disp, 1};
  if (shortest && disp->type != TK_NUMBER && !has_dollar(disp))
    return {modrm, disp, 2, true};
  return {modrm | MOD_DISP16, disp};
}

void write_mrm_pointer(const PointerModrm& m) {
  if (m.select) {
    // [bp+d] has no form without a displacement.
    bool bp = (m.modrm & 7) == RM_DIRECT;
    generate_choice_value(m.disp);
    // Settled as nasm's passes, [bp+d] too starts from the 16-bit form when
    // d names a symbol not yet defined: its byte form stands for none.
    bool twice = bp && _syntax.select_passes;
    select_begin(bp && !twice ? SELECT_SHORT_VALUE : SELECT_DISPLACEMENT);
    if (!bp) {
      out_byte(m.modrm);
      select_next();
    } else if (twice) {
      out_byte(m.modrm | MOD_DISP8);
      emit_short_value(m.disp);
      select_next();
    }
    out_byte(m.modrm | MOD_DISP8);
    emit_short_value(m.disp);
    select_next();
    out_byte(m.modrm | MOD_DISP16);
    emit_value(m.disp, 2, false);
    select_end();
    return;
  }
  out_byte(m.modrm);
  if (!m.disp) return;
  if (m.forced)
    emit_forced_byte(m.disp, "byte data exceeds bounds");
  else if (m.width == 1)
    out_byte(m.disp->value & 0xff);
  else
    emit_value(m.disp, 2, false);
}

void generate_choice_value(const Token* t) { generate(t, 0, false); }

void select_begin(int kind) { out(RT_SELECT, _syntax.select_passes ? kind | SELECT_PASSES : kind, 0, nullptr, 0); }
void select_next() { out(RT_ALTERNATIVE, 0, 0, nullptr, 0); }
void select_end() { out(RT_END_SELECT, 0, 0, nullptr, 0); }

void emit_short_value(const Token* expr) {
  generate(expr, 1, false);
  // ((v + 128) AND 0xffff) - 128: v as a signed word, in -128..127 here.
  out(RT_PUSH_VALUE, 128, 0, nullptr, 0);
  out(RT_ADD, 0, 0, nullptr, 0);
  out(RT_PUSH_UNSIGNED_VALUE, 0xffff, 0, nullptr, 0);
  out(RT_AND, 0, 0, nullptr, 0);
  out(RT_PUSH_VALUE, 128, 0, nullptr, 0);
  out(RT_SUB, 0, 0, nullptr, 0);
  out(RT_EMIT_8BIT, 0, 0, nullptr, 0);
}

bool is_short_number(const Token* t) {
  if (t->type != TK_NUMBER || t->value < -65536 || t->value > 65535) return false;
  int16_t word = static_cast<int16_t>(static_cast<uint16_t>(t->value));
  return word >= -128 && word <= 127;
}

void emit_forced_byte(const Token* expr, const char* message) {
  if (expr->type != TK_NUMBER) {
    emit_value(expr, 1, false);
    return;
  }
  if (expr->value < -128 || expr->value > 127) warning_expr(expr, "%s", message);
  out_byte(expr->value & 0xff);
}

bool has_dollar(const Token* t) {
  // Where $ is the statement's start its value is the same in every width.
  if (_syntax.dollar_at_statement) return false;
  return t && (t->type == TK_DOLLAR || has_dollar(t->left) || has_dollar(t->right));
}

void emit_mrm_pointer(Token*& op, int base) { write_mrm_pointer(decide_mrm_pointer(op, base)); }

void require_count(const Token* stmt, int count, int wanted) {
  if (count != wanted) fail_argument_count(stmt);
}

void require_186(const Token* stmt) {
  if (_cpu_level < CPU_186) error_expr(stmt, "instruction needs cpu 186: %s", stmt->text.c_str());
}

void fail_argument_count(const Token* stmt) { error_expr(stmt, "invalid argument count."); }

void fail_arguments(const Token* at) { error_expr(at, "invalid arguments."); }

int require_pointer_size(const Token* stmt) {
  if (!stmt->byte_kw && !stmt->word_kw) error_expr(stmt, "pointer size not defined.");
  return stmt->word_kw ? 1 : 0;
}

}  // namespace krel::as

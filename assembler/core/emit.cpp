// Operand services: an expression tree becomes postfix expression records
// for the linker; size and distance keywords are checked per instruction.
#include "emit.h"
#include "diag.h"
#include "expr.h"
#include "object.h"
#include "syntax.h"

namespace krel::as {

bool _optimize = false;
int32_t _immediate_size = 0;
TokenText _statement_label;

namespace {
// `$` as the start of the statement: the current position less the bytes
// the statement has placed so far, or the label a times line set there.
[[gnu::noinline]] void generate_statement_start(const Token* tree) {
  if (!_statement_label.empty()) {
    out_padded(RT_PUSH_CONST, 0, 0, _statement_label.c_str(), _statement_label.size());
    return;
  }
  int32_t placed = out_bytes_since_mark();
  if (placed < 0 || placed > 32767) error_expr(tree, "$ not supported here: the statement's start is left to the linker");
  out(RT_PUSH_CURRENT_POSITION, -placed, 0, nullptr, 0);
}

// Set while the value of a 32-bit field is written, whose numbers take all
// 32 bits.
bool _dword_field = false;
}  // namespace

namespace {
// The linker computes a syntax's 64-bit values in 32 bits, stopping where a
// result leaves them; a number beyond them as an operand stops here.
void check_operands(const Token* tree) {
  for (const Token* t : {tree->left, tree->right})
    if (t->type == TK_NUMBER && expr_value(t) != t->value)
      error_expr(t, "value beyond 32 bits in an expression computed by the linker");
}
}  // namespace

bool generate(const Token* tree, int offset, bool segment) {
  if (!tree) return false;
  if (_syntax.values_64 && tree->left && tree->right) [[unlikely]] check_operands(tree);
  bool relocatable = false;
  if (tree->left) relocatable |= generate(tree->left, offset, segment);
  if (tree->right) relocatable |= generate(tree->right, offset, segment);
  // An operator the syntax computes with records of its own (those are
  // never addresses but for a quotient or a shift of one).
  if (const OperatorTable* ops = _syntax.operators; ops && tree->type < OPERATOR_TYPES)
    if (int record = ops->records[tree->type]) {
      out(record, 0, 0, nullptr, 0);
      return record < RT_UEQ && relocatable;
    }
  switch (tree->type) {
    case TK_NAME:
      out_padded(segment ? RT_PUSH_CONST_SEGMENT : RT_PUSH_CONST, 0, 0, tree->text.c_str(), tree->text.size());
      return true;
    case TK_NUMBER:
      if (_syntax.values_64) [[unlikely]] {
        // A whole value of 64 bits: a dword field takes its low 32 bits,
        // with nasm's warning beyond -2^32..2^32-1. A value beyond 32 bits
        // is beyond every narrower field too: the linker gets its low 16
        // bits with bit 28 set, which it cuts with nasm's warning.
        int64_t v = expr_value(tree);
        if (_dword_field && (v < -(int64_t{1} << 32) || v >= (int64_t{1} << 32)))
          warning_expr(tree, "dword data exceeds bounds");
        if (!_dword_field && v != tree->value) return out_push_value((tree->value & 0xffff) | 0x10000000), relocatable;
        return out_push_value(tree->value), relocatable;
      }
      // A syntax of 16-bit values: the number's low 16 bits.
      if (_syntax.word_values) {
        out_push_value(tree->value & 0xffff);
        return relocatable;
      }
      // A word field takes -65536..65535, and no number in an operand is more
      // (but in a 32-bit field).
      if (tree->value < -65536 && !_dword_field) error_expr(tree, "value underflow.");
      if (tree->value > 65535 && !_dword_field) error_expr(tree, "value overflow.");
      out_push_value(tree->value);
      return relocatable;
    case TK_DOLLAR:
      if (tree->text.size() == 2) out(RT_PUSH_SECTION_START, 0, 0, nullptr, 0);  // $$
      else if (_syntax.dollar_at_statement) [[unlikely]] generate_statement_start(tree);
      else out(RT_PUSH_CURRENT_POSITION, offset, 0, nullptr, 0);
      return true;
    case TK_PLUS: out(RT_ADD, 0, 0, nullptr, 0); return relocatable;
    case TK_MINUS: out(RT_SUB, 0, 0, nullptr, 0); return relocatable;
    case TK_STAR: out(RT_MUL, 0, 0, nullptr, 0); return relocatable;
    case TK_SLASH: out(RT_DIV, 0, 0, nullptr, 0); return relocatable;
    case TK_PERCENT: out(RT_MOD, 0, 0, nullptr, 0); return relocatable;
    case TK_SHL: out(RT_SHL, 0, 0, nullptr, 0); return relocatable;
    case TK_SHR: out(RT_SHR, 0, 0, nullptr, 0); return relocatable;
    case TK_SPACESHIP: error_expr(tree, "`<=>' of a value the linker computes is not supported");
    case TK_AMPERSAND: out(RT_AND, 0, 0, nullptr, 0); return relocatable;
    case TK_PIPE: out(RT_OR, 0, 0, nullptr, 0); return relocatable;
    case TK_CARET:
    case TK_TILDE: out(RT_XOR, 0, 0, nullptr, 0); return relocatable;
    // A comparison gives 1 or 0, never an address.
    case TK_EQ: out(RT_EQ, 0, 0, nullptr, 0); return false;
    case TK_NE: out(RT_NE, 0, 0, nullptr, 0); return false;
    case TK_LT: out(RT_LT, 0, 0, nullptr, 0); return false;
    case TK_LE: out(RT_LE, 0, 0, nullptr, 0); return false;
    case TK_GT: out(RT_GT, 0, 0, nullptr, 0); return false;
    case TK_GE: out(RT_GE, 0, 0, nullptr, 0); return false;
    default:
      // A register where a value belongs, a far address or a memory operand:
      // none of them has a value the linker could compute.
      error_expr(tree, "invalid expression. [token #%i:%s]", tree->type, tree->text.c_str());
  }
}

bool generate_dword(const Token* tree, int offset) {
  _dword_field = true;
  bool relocatable = generate(tree, offset, false);
  _dword_field = false;
  return relocatable;
}

void generate_far_address(const Token* address, const Token* segment, int offset) {
  bool relocatable = generate(address, offset, false);
  out(relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT, 0, 0, nullptr, 0);
  relocatable = generate(segment, offset, true);
  out(relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT, 0, 0, nullptr, 0);
}

void emit_narrow_byte(const Token* tree, int offset) {
  constexpr int lo = -128, hi = 255;
  // Under nasm's values the linker cuts such a byte, with nasm's warning.
  bool known = tree->type == TK_NUMBER && !_syntax.values_64;
  if (known && (tree->value < lo || tree->value > hi))
    error_expr(tree, "%s%i", range_message(RANGE_BYTE), tree->value);
  generate(tree, offset, false);
  if (!known) {
    const unsigned char kind = RANGE_BYTE;
    out(RT_CHECK_RANGE, lo, hi, &kind, 1);
  }
  out(RT_EMIT_8BIT, 0, 0, nullptr, 0);
}

int emit_known_byte(const Token* v, const Token* at) {
  int32_t n = v->value;
  if (_syntax.word_values) {
    int high = (n >> 8) & 0xff;
    if (high != 0 && high != 0xff) warning_expr(at, "value does not fit in 8 bits: %i", n & 0xffff);
    return n & 0xff;
  }
  if (n < -256 || n > 255) error_expr(at, "byte value overflow: %i", n);
  return n & 0xff;
}

// Distance keywords are refused here whatever the arguments say. No keyword at all passes.
void validate(const Token* stmt, bool byte_ok, bool word_ok, bool dword_ok, bool qword_ok) {
  if ((stmt->byte_kw && !byte_ok) || (stmt->word_kw && !word_ok) || (stmt->dword_kw && !dword_ok) ||
      (stmt->qword_kw && !qword_ok) || stmt->short_kw || stmt->near_kw || stmt->far_kw)
    error_expr(stmt, "size suffix not supported.");
  // Two sizes that are each allowed pass the first test, so their number is checked separately.
  if (stmt->byte_kw + stmt->word_kw + stmt->dword_kw + stmt->qword_kw > 1)
    error_expr(stmt, "multiple incompatible size suffix.");
}

// The counterpart of validate for jumps and calls: here the size keywords are refused outright.
void validate_distance(const Token* stmt, bool short_ok, bool near_ok, bool far_ok) {
  if ((stmt->short_kw && !short_ok) || (stmt->near_kw && !near_ok) || (stmt->far_kw && !far_ok) ||
      stmt->byte_kw || stmt->word_kw || stmt->dword_kw || stmt->qword_kw)
    error_expr(stmt, "distance suffix not supported.");
  if (stmt->short_kw + stmt->near_kw + stmt->far_kw > 1)
    error_expr(stmt, "multiple incompatible distance suffix.");
}

namespace {

// The first $ of a tree in source order, or none.
const Token* find_dollar(const Token* tree) {
  if (!tree) return nullptr;
  if (const Token* d = find_dollar(tree->left)) return d;
  if (tree->type == TK_DOLLAR && tree->text.size() == 1) return tree;  // not $$
  return find_dollar(tree->right);
}

}  // namespace

void warn_dollar_target(int count, Token* const* ops) {
  if (_syntax.dollar_at_statement) return;
  for (int i = 0; i < count; ++i) {
    if (const Token* d = find_dollar(ops[i])) {
      warning_expr(d, "$ in a jump target is the address after the instruction");
      return;
    }
  }
}

}  // namespace krel::as

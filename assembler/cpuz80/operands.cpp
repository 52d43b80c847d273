// Operand classification of the Z80 back end: registers, memory operands in
// parentheses or brackets, (ix+d) with its displacement, and plain values.
#include "operands.h"

namespace krel::as::z80 {

namespace {

bool has_register(const Token* t) {
  if (!t) return false;
  if (t->type == TK_REGISTER || t->type == TK_LBRACKET) return true;
  return has_register(t->left) || has_register(t->right);
}

int prefix_of(Kinds cls) { return (cls & USES_IX) ? 0xDD : (cls & USES_IY) ? 0xFD : 0; }

// Finds the one index register of an (ix+d) expression: it must be added,
// never subtracted, multiplied or joined by another register.
bool find_index(Token* t, bool added, Token*& index) {
  switch (t->type) {
    case TK_REGISTER:
      if (!added || !(t->reg->cls & IDX) || index) return false;
      index = t;
      return true;
    case TK_PLUS: return find_index(t->left, added, index) && find_index(t->right, added, index);
    case TK_MINUS: return find_index(t->left, added, index) && find_index(t->right, false, index);
    default: return !has_register(t);
  }
}

// The register inside parentheses names a memory operand.
Kinds memory_kind(Kinds cls) {
  if (cls & HL) return M_HL;
  if (cls & BC) return M_BC;
  if (cls & DE) return M_DE;
  if (cls & SP) return M_SP;
  if (cls & CREG) return M_C;
  if (cls & IDX) return M_IDX | M_IDX0;
  return 0;
}

}  // namespace

Operand classify(Token* tree) {
  Operand o;
  o.tree = tree;
  bool bracket = tree->type == TK_LBRACKET;
  if (!tree->parens && !bracket) {
    if (tree->type == TK_REGISTER) {
      o.reg = tree->reg;
      o.kinds = static_cast<Kinds>(tree->reg->cls);
      o.prefix = prefix_of(o.kinds);
    } else if (!has_register(tree)) {
      o.kinds = VALUE;
      o.value = tree;
      if (tree->type == TK_NAME && tree->text.size() == 1 && (tree->text[0] | 0x20) == 'f') o.kinds |= FLAGS;
      if (tree->type == TK_NUMBER && tree->value == 0) o.kinds |= ZERO;
    }
    return o;
  }
  Token* inner = bracket ? tree->right : tree;
  if (!inner || (bracket && tree->parens)) return o;
  if (inner->type == TK_REGISTER) {
    o.reg = inner->reg;
    o.kinds = memory_kind(static_cast<Kinds>(inner->reg->cls));
    if (o.kinds & M_IDX) {
      o.index = inner;
      o.prefix = prefix_of(static_cast<Kinds>(inner->reg->cls));
    }
    return o;
  }
  if (!has_register(inner)) {
    o.kinds = MEMORY_VALUE;
    o.value = inner;
    return o;
  }
  Token* index = nullptr;
  if (find_index(inner, true, index) && index) {
    o.reg = index->reg;
    o.kinds = M_IDX;
    o.index = index;
    o.value = inner;
    o.prefix = prefix_of(static_cast<Kinds>(index->reg->cls));
  }
  return o;
}

std::string describe(const Token* t) {
  std::string s;
  switch (t->type) {
    case TK_NUMBER: s = std::to_string(t->value); break;
    case TK_LBRACKET: s = "[" + (t->right ? describe(t->right) : std::string()) + "]"; break;
    default:
      // A unary operator keeps a copy of itself as its left operand.
      if (t->left && t->right && t->left->type == TK_NUMBER && t->left->text == t->text) {
        s = t->text.str() + describe(t->right);
      } else if (t->left && t->right) {
        s = describe(t->left) + t->text.str() + describe(t->right);
      } else {
        s = t->text;
      }
  }
  return t->parens ? "(" + s + ")" : s;
}

const Token* leftmost(const Token* tree) {
  while (tree->left) tree = tree->left;
  return tree;
}

}  // namespace krel::as::z80

// Expressions: the operand grammar, tree copying and freeing, folding of
// constant subtrees, and the table of named constants that equ fills.
#include "expr.h"
#include "names.h"
#include <string>
#include <unordered_map>
#include "diag.h"
#include "scanner.h"
#include "syntax.h"

namespace krel::as {

namespace {

// Bounds that keep a hostile line from exhausting the stack: how deeply
// parentheses, brackets and unary minus may nest, and how many nodes the
// operands of one line may hold.
constexpr int EXPR_DEPTH_MAX = 200;
constexpr int EXPR_NODES_MAX = 4000;
int _expr_depth = 0;
int _expr_nodes = 0;

// Never destroyed, like the parser's names.
NameTable<int64_t>& _consts = *new NameTable<int64_t>;
// How often each name was assigned (equ, -D), and for a name assigned again
// the symbol of the assignment in force, and whether only the linker knows
// its value (then the uses read that symbol, not a folded value).
NameTable<int>& _assignments = *new NameTable<int>;
struct InForce {
  std::string symbol;
  bool linked;
};
NameTable<InForce>& _in_force = *new NameTable<InForce>;
bool _reassigned = false;  // whether _in_force holds any name

// Whether optimize can change the tree: a leaf other than a name (a
// register, a number, $) stays as it is.
bool foldable(const Token* tree) { return tree->left || tree->right || tree->type == TK_NAME; }

Token* new_node(const Token* from) {
  if (++_expr_nodes > EXPR_NODES_MAX) error_expr(from, "expression too complex.");
  return clone_expr(from);
}

// The current Token itself as a new node, counted like a copy of it; the
// scan moves on.
Token* take_node() {
  if (++_expr_nodes > EXPR_NODES_MAX) error_expr(curr(), "expression too complex.");
  return scan_take();
}

struct DepthGuard {
  explicit DepthGuard(const Token* at) {
    if (++_expr_depth > EXPR_DEPTH_MAX) error_expr(at, "expression too complex.");
  }
  ~DepthGuard() { --_expr_depth; }
};

// How tightly a binary operator binds (a higher level binds tighter), or 0
// for a Token that is no binary operator.
int binding(TokenType t) {
  switch (t) {
    case TK_EQ:
    case TK_NE:
    case TK_LT:
    case TK_LE:
    case TK_GT:
    case TK_GE: return 1;
    case TK_PIPE: return 2;
    case TK_CARET: return 3;
    case TK_AMPERSAND: return 4;
    case TK_SHL:
    case TK_SHR: return 5;
    case TK_PLUS:
    case TK_MINUS: return 6;
    case TK_STAR:
    case TK_SLASH:
    case TK_PERCENT: return 7;
    case TK_COLON: return 8;
    default: return 0;
  }
}

// Whether the expression being read holds a `?:` (see parse_expr).
bool _conditional_seen = false;

// A copy of a whole tree.
Token* clone_tree(const Token* tree) {
  Tree node(new_node(tree));
  node->left = node->right = nullptr;
  if (tree->left) node->left = clone_tree(tree->left);
  if (tree->right) node->right = clone_tree(tree->right);
  return node.release();
}

// A number node made at `at`, of a 64-bit value.
Token* number_node(const Token* at, int64_t value) {
  Token* node = new_node(at);
  node->left = node->right = nullptr;
  node->type = TK_NUMBER;
  node->quoted = node->resolved = node->parens = false;
  node->text = "";
  set_expr_value(node, value);
  return node;
}

// A node of type `type` at `at` over left and right (owned).
Token* op_node(const Token* at, TokenType type, Token* left, Token* right) {
  Tree l(left), r(right);
  Token* node = new_node(at);
  node->type = type;
  node->parens = false;
  node->left = l.release();
  node->right = r.release();
  return node;
}

// x != 0: the truth of x as 1 or 0.
Token* truth(Token* x) { return op_node(x, TK_NE, x, number_node(x, 0)); }

// The operators that the linker has no record for, written with those it
// has: a || b is (a != 0) | (b != 0), and so on.
Token* lower(Token* node) {
  TokenType to;
  switch (node->type) {
    case TK_LOGOR: to = TK_PIPE; break;
    case TK_LOGAND: to = TK_AMPERSAND; break;
    case TK_LOGXOR: to = TK_CARET; break;
    default: return node;
  }
  node->type = to;
  node->left = truth(node->left);
  node->right = truth(node->right);
  return node;
}

// c ? a : b from the `?` node (c left, b right) and a: b ^ ((a ^ b) & -(c != 0)),
// which picks a or b with no branch.
Token* conditional(Token* question, Token* then) {
  Tree q(question), a(then);
  Tree c(q->left), b(q->right);
  q->left = q->right = nullptr;
  _conditional_seen = true;
  Tree b2(clone_tree(b.get()));
  Tree mask(op_node(q.get(), TK_MINUS, number_node(q.get(), 0), truth(c.release())));
  Tree pick(op_node(q.get(), TK_AMPERSAND, op_node(q.get(), TK_CARET, a.release(), b2.release()), mask.release()));
  q->type = TK_CARET;
  q->left = b.release();
  q->right = pick.release();
  return q.release();
}

// The operator a word of the syntax's table stands for, or TK_END.
int32_t operator_word(const OperatorTable& ops, const Token* t) {
  if (t->type != TK_NAME) return TK_END;
  for (const OperatorWord* w = ops.words; w->word; ++w)
    if (keyword_equal(t->text, w->word)) return w->type;
  return TK_END;
}

// binding for a syntax's table; type becomes the operator the Token stands for.
int table_binding(const OperatorTable& ops, TokenType* type) {
  int32_t t = *type == TK_NAME ? operator_word(ops, curr()) : *type;
  if (t < 0 || t >= OPERATOR_TYPES) return 0;
  if (t == TK_NE && curr()->text.size() == 1) return 0;  // nasm's lone `!`, no binary operator
  *type = static_cast<TokenType>(t);
  return ops.binary[t];
}

// The binary levels from `lowest` up, each left-associative: one loop that
// climbs only the levels an operator is found at, instead of one call per
// level for every operand (most operands are a lone register or number).
Token* parse_binary(int lowest) {
  Tree left(parse_expr0());
  const OperatorTable* ops = _syntax.operators;
  for (int level;;) {
    TokenType type = curr()->type;
    if ((level = ops ? table_binding(*ops, &type) : binding(type)) < lowest || level == 0) break;
    Tree node(take_node());
    node->type = type;
    node->left = left.release();
    if (node->type == TK_QUESTION) {
      // c ? a : b, right-associative; `a` stops at the `:`, which binds
      // looser than `?:`.
      DepthGuard guard(node.get());
      Tree then(parse_binary(level));
      if (!curr_is(TK_COLON)) error_expr(curr(), "`?' without matching `:'");
      scan();
      node->right = parse_binary(level);
      left.reset(conditional(node.release(), then.release()));
      continue;
    }
    node->right = parse_binary(level + 1);
    if (_syntax.values_64) [[unlikely]] node.reset(lower(node.release()));
    left = std::move(node);
  }
  return left.release();
}

int32_t fold(const Token* op, int32_t a, int32_t b);

// fold for values of 16 bits without sign. Sums, differences, products,
// AND, OR, XOR and SHL keep 32 bits, whose low 16 are those of the cut
// values (so a displacement such as ix-1 keeps its sign); the operators
// whose result depends on the high bits cut their operands first.
int32_t fold_word(const Token* op, int32_t a, int32_t b) {
  uint32_t ua = static_cast<uint32_t>(a) & 0xffff, ub = static_cast<uint32_t>(b) & 0xffff;
  bool truth;
  switch (op->type) {
    case TK_SLASH:
    case TK_PERCENT:
      if (ub == 0) error_expr(op, "division by zero.");
      return static_cast<int32_t>(op->type == TK_SLASH ? ua / ub : ua % ub);
    case TK_SHR: return static_cast<int32_t>(ua >> (ub & 31));
    case TK_EQ: truth = ua == ub; break;
    case TK_NE: truth = ua != ub; break;
    case TK_LT: truth = ua < ub; break;
    case TK_LE: truth = ua <= ub; break;
    case TK_GT: truth = ua > ub; break;
    case TK_GE: truth = ua >= ub; break;
    default: return fold(op, a, b);
  }
  return truth ? 0xffff : 0;
}

int32_t fold(const Token* op, int32_t a, int32_t b) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op->type) {
    case TK_PLUS: return static_cast<int32_t>(ua + ub);
    case TK_MINUS: return static_cast<int32_t>(ua - ub);
    case TK_STAR: return static_cast<int32_t>(ua * ub);
    case TK_SLASH:
    case TK_PERCENT:
      if (b == 0) error_expr(op, "division by zero.");
      if (a == INT32_MIN && b == -1) return op->type == TK_SLASH ? a : 0;
      return op->type == TK_SLASH ? a / b : a % b;
    // The linker's SHL and SHR: the count is the low 5 bits, and the right
    // shift copies the sign.
    case TK_SHL: return static_cast<int32_t>(ua << (ub & 31));
    case TK_SHR: return a < 0 ? static_cast<int32_t>(~(~ua >> (ub & 31))) : static_cast<int32_t>(ua >> (ub & 31));
    case TK_AMPERSAND: return static_cast<int32_t>(ua & ub);
    case TK_PIPE: return static_cast<int32_t>(ua | ub);
    case TK_CARET:
    case TK_TILDE: return static_cast<int32_t>(ua ^ ub);
    // Comparisons are signed and give 1 or 0.
    case TK_EQ: return a == b;
    case TK_NE: return a != b;
    case TK_LT: return a < b;
    case TK_LE: return a <= b;
    case TK_GT: return a > b;
    case TK_GE: return a >= b;
    default: return 0;
  }
}

// Set when a <=> of the expression being read found its left side less.
bool _spaceship_less = false;
// parse_expr calls open (parentheses read their inside with it).
int _expr_nesting = 0;

// nasm's arithmetic: 64 bits, / and % unsigned, // and %% signed, >> logical
// and >>> arithmetic (counts taken mod 64), comparisons by the sign of the
// difference.
int64_t fold64(const Token* op, int64_t a, int64_t b) {
  uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  auto wrap = [](uint64_t v) { return static_cast<int64_t>(v); };
  int64_t d = wrap(ua - ub);
  switch (op->type) {
    case TK_PLUS: return wrap(ua + ub);
    case TK_MINUS: return d;
    case TK_STAR: return wrap(ua * ub);
    case TK_SLASH:
    case TK_PERCENT:
      if (b == 0 && _spaceship_less) return 0;
      if (b == 0) error_expr(op, "division by zero");
      return wrap(op->type == TK_SLASH ? ua / ub : ua % ub);
    case TK_SDIV:
    case TK_SMOD:
      if (b == 0 && _spaceship_less) return 0;  // the whole is 0 anyway
      if (b == 0) error_expr(op, "division by zero");
      if (a == INT64_MIN && b == -1) return op->type == TK_SDIV ? a : 0;
      return op->type == TK_SDIV ? a / b : a % b;
    case TK_SHL: return wrap(ua << (ub & 63));
    case TK_SHR: return wrap(ua >> (ub & 63));
    case TK_SAR: return a < 0 ? wrap(~(~ua >> (ub & 63))) : wrap(ua >> (ub & 63));
    case TK_AMPERSAND: return wrap(ua & ub);
    case TK_PIPE: return wrap(ua | ub);
    case TK_CARET:
    case TK_TILDE: return wrap(ua ^ ub);
    case TK_EQ: return d == 0;
    case TK_NE: return d != 0;
    case TK_LT: return d < 0;
    case TK_LE: return d <= 0;
    case TK_GT: return d > 0;
    case TK_GE: return d >= 0;
    // What nasm makes of it: 1 when a > b, 0 when equal, and when a < b a
    // value that makes the whole expression 0.
    case TK_SPACESHIP:
      if (d < 0) _spaceship_less = true;
      return d > 0;
    default: return 0;
  }
}

}  // namespace

int64_t expr_value(const Token* number) {
  if (!_syntax.values_64) return number->value;
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(number->value_hi)) << 32 |
                              static_cast<uint32_t>(number->value));
}

void set_expr_value(Token* number, int64_t value) {
  number->value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  number->value_hi = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

void expr_reset_line() {
  _expr_nodes = 0;
  _expr_nesting = 0;
  _spaceship_less = false;
  _conditional_seen = false;
}

Token* parse_expr() {
  if (_syntax.values_64) [[unlikely]] {
    if (_expr_nesting++ == 0) _conditional_seen = false;
    Tree tree(parse_expr8());
    if (foldable(tree.get())) optimize(tree.get());
    if (--_expr_nesting == 0 && _spaceship_less) {
      // nasm's `?:` keeps that 0 to the branch taken, which these trees,
      // holding both branches, do not tell.
      if (_conditional_seen) error_expr(tree.get(), "`<=>' giving less within `?:' is not supported");
      _spaceship_less = false;
      Token* zero = number_node(tree.get(), 0);
      tree.reset(zero);
    }
    return tree.release();
  }
  Tree tree(parse_expr8());
  if (foldable(tree.get())) optimize(tree.get());  // folds in place
  // A value of 16 bits without sign, as the field or directive takes it.
  if (_syntax.word_values && tree->type == TK_NUMBER) tree->value &= 0xffff;
  return tree.release();
}

// The comparisons, then the bitwise and shift levels, all looser than + and -.
Token* parse_expr8() { return parse_binary(1); }

Token* parse_expr7() { return parse_binary(2); }

Token* parse_expr6() { return parse_binary(3); }

Token* parse_expr5() { return parse_binary(4); }

Token* parse_expr4() { return parse_binary(5); }

Token* parse_expr3() { return parse_binary(6); }

Token* parse_expr2() { return parse_binary(7); }

Token* parse_expr1() { return parse_binary(8); }

namespace {

// A prefix operator of a syntax's table: its operand is an expression of
// the operators that bind tighter than it (`-a*b` is -(a*b), `NOT a EQ b`
// NOT (a EQ b)), made into the kit's nodes: -x is 0 - x, NOT x -1 XOR x,
// HIGH x is x SHR 8 and LOW x is x AND 0xFF.
Token* parse_prefix(const OperatorTable& ops, int32_t op) {
  DepthGuard guard(curr());
  Tree node(new_node(curr()));
  node->left = new_node(curr());
  node->left->type = TK_NUMBER;
  scan();
  int level = op == TK_MINUS ? ops.minus : op == TK_TILDE ? ops.complement : ops.byte;
  node->right = parse_binary(level + 1);
  int differs = op == TK_MINUS ? ops.minus_differs_from : op == TK_TILDE ? 0 : ops.byte_differs_from;
  if (differs) {
    TokenType after = curr()->type;
    int next = table_binding(ops, &after);
    if (next >= differs && next <= level)
      warning_expr(node.get(), "precedence of %s differs in pasmo: write parentheses", node->text.c_str());
  }
  if (op == TK_MINUS || op == TK_TILDE) {
    node->type = static_cast<TokenType>(op);
    set_expr_value(node->left, op == TK_MINUS ? 0 : -1);  // all 64 bits of -1
  } else {
    node->type = op == OP_HIGH ? TK_SHR : TK_AMPERSAND;
    node->left->value = op == OP_HIGH ? 8 : 0xff;
    std::swap(node->left, node->right);
  }
  return node.release();
}

}  // namespace

Token* parse_expr0() {
  Token* t = curr();
  if (const OperatorTable* ops = _syntax.operators) {
    int32_t op = t->type == TK_NAME ? operator_word(*ops, t) : t->type;
    if (op == TK_MINUS || op == TK_TILDE || op == OP_HIGH || op == OP_LOW) return parse_prefix(*ops, op);
    if (op != TK_END && t->type == TK_NAME)
      error_expr(t, "expression expected [Token: '%s'(#%i)]", t->text.c_str(), t->type);
  }
  switch (t->type) {
    case TK_NAME:
      if (_syntax.values_64 && t->text.size() == 3 && (t->text[0] | 0x20) == 's' && (t->text[1] | 0x20) == 'e' &&
          (t->text[2] | 0x20) == 'g') [[unlikely]]
        error_expr(t, "binary output format does not support segment base references");
      if (t->folded) [[unlikely]]
        scan_unfold(t);
      return take_node();
    case TK_NUMBER:
      if (t->quoted && _syntax.plain_strings && t->text.size() > 4) [[unlikely]]
        error_expr(t, "character constant too long for a value: %s", t->text.c_str());
      return take_node();
    case TK_REGISTER:
    case TK_DOLLAR: return take_node();
    case TK_LOCAL_LABEL: {
      Token* node = take_node();
      node->type = TK_NAME;
      return node;
    }
    case TK_MINUS: {
      DepthGuard guard(t);
      Tree node(new_node(t));
      node->left = new_node(t);
      node->left->type = TK_NUMBER;
      node->left->value = 0;
      scan();
      node->right = parse_expr0();
      return node.release();
    }
    case TK_TILDE: {
      // ~x is -1 ^ x: the complement of every bit, written with XOR.
      DepthGuard guard(t);
      Tree node(new_node(t));
      node->left = new_node(t);
      node->left->type = TK_NUMBER;
      node->left->value = -1;
      node->left->value_hi = -1;
      scan();
      node->right = parse_expr0();
      return node.release();
    }
    case TK_LBRACKET: {
      DepthGuard guard(t);
      Tree node(new_node(t));
      scan();
      node->right = parse_expr();
      if (!curr_is(TK_RBRACKET))
        error_expr(curr(), "']' expected [Token: '%s'(#%i)]", curr()->text.c_str(), curr()->type);
      scan();
      return node.release();
    }
    case TK_LPAREN: {
      DepthGuard guard(t);
      scan();
      Tree inner(parse_expr());
      if (!curr_is(TK_RPAREN))
        error_expr(curr(), "')' expected [Token: '%s'(#%i)]", curr()->text.c_str(), curr()->type);
      scan();
      inner->parens = true;
      return inner.release();
    }
    default:
      if (_syntax.values_64) [[unlikely]] {
        if (t->type == TK_PLUS) {
          DepthGuard guard(t);
          scan();
          return parse_expr0();
        }
        if (t->type == TK_NE && t->text.size() == 1) {
          // !x is x == 0.
          DepthGuard guard(t);
          Tree node(new_node(t));
          node->type = TK_EQ;
          scan();
          node->left = parse_expr0();
          node->right = number_node(node.get(), 0);
          return node.release();
        }
      }
      error_expr(t, "expression expected [Token: '%s'(#%i)]", t->text.c_str(), t->type);
  }
}

void* _free_tokens = nullptr;

Token* clone_expr(const Token* token) { return new Token(*token); }

void free_expr(Token* tree) {
  if (!tree) return;
  // Leaves are most nodes: no call for their missing children.
  if (tree->left) free_expr(tree->left);
  if (tree->right) free_expr(tree->right);
  delete tree;
}

Token* optimize(Token* tree) {
  if (!tree) return nullptr;
  if (tree->left && foldable(tree->left)) tree->left = optimize(tree->left);
  if (tree->right && foldable(tree->right)) tree->right = optimize(tree->right);
  if (tree->type == TK_NAME) {
    const InForce* in_force = _reassigned ? _in_force.find(tree->text) : nullptr;
    if (in_force && in_force->linked) {
      tree->text = in_force->symbol;
    } else if (const int64_t* value = _consts.find(tree->text)) {
      tree->type = TK_NUMBER;
      set_expr_value(tree, *value);
    }
  }
  switch (tree->type) {
    case TK_PLUS:
    case TK_MINUS:
    case TK_STAR:
    case TK_SLASH:
    case TK_PERCENT:
    case TK_SHL:
    case TK_SHR:
    case TK_AMPERSAND:
    case TK_CARET:
    case TK_PIPE:
    case TK_TILDE:
    case TK_EQ:
    case TK_NE:
    case TK_LT:
    case TK_LE:
    case TK_GT:
    case TK_GE:
    case TK_SDIV:
    case TK_SMOD:
    case TK_SAR:
    case TK_SPACESHIP:
      if (tree->left && tree->right && tree->left->type == TK_NUMBER && tree->right->type == TK_NUMBER) {
        if (_syntax.values_64) [[unlikely]]
          set_expr_value(tree, fold64(tree, expr_value(tree->left), expr_value(tree->right)));
        else
          tree->value = (_syntax.word_values ? fold_word : fold)(tree, tree->left->value, tree->right->value);
        tree->type = TK_NUMBER;
        free_expr(tree->left);
        free_expr(tree->right);
        tree->left = tree->right = nullptr;
      }
      break;
    default: break;
  }
  return tree;
}

Token* filter_registers(Token* tree) {
  if (!tree) return nullptr;
  filter_registers(tree->left);
  filter_registers(tree->right);
  if (tree->type == TK_REGISTER) {
    tree->type = TK_NUMBER;
    tree->value = 0;
  }
  return tree;
}

void consts_set(std::string_view name, int64_t value) {
  bool fresh;
  _consts.insert(name, value, &fresh) = value;
}

int32_t consts_get(std::string_view name) {
  const int64_t* value = _consts.find(name);
  return value ? static_cast<int32_t>(static_cast<uint64_t>(*value)) : 0;
}

bool consts_exists(std::string_view name) { return _consts.find(name) != nullptr; }

void consts_reset() {
  _consts.clear();
  _assignments.clear();
  _in_force.clear();
  _reassigned = false;
}

std::string consts_assign(const Token* at, std::string_view name, bool linked, int64_t value) {
  bool fresh;
  int& count = _assignments.insert(name, 0, &fresh);
  InForce* in_force = _reassigned ? _in_force.find(name) : nullptr;
  // The folded value in force given again is no new assignment.
  if (!linked && count > 0 && !(in_force && in_force->linked))
    if (const int64_t* now = _consts.find(name); now && *now == value)
      return in_force ? in_force->symbol : std::string(name);
  if (++count == 1) return std::string(name);
  // '@' is in no name of a source, so the symbol is no other name.
  std::string symbol = std::string(name) + "@" + std::to_string(count);
  if (symbol.size() >= TOKEN_TEXT_MAX) error_expr(at, "token too long.");
  _in_force.insert(name, InForce{}, &fresh) = InForce{symbol, linked};
  _reassigned = true;
  return symbol;
}

}  // namespace krel::as

// Expressions: grammar, trees, folding, and the table of named constants.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include "token.h"

namespace krel::as {

void free_expr(Token* tree);

// Owns a tree while it is being built or used, so that no path leaves it.
struct FreeExpr {
  void operator()(Token* tree) const {
    // Most trees are a lone leaf: freed here, with no call.
    if (!tree->left && !tree->right) delete tree;
    else free_expr(tree);
  }
};
using Tree = std::unique_ptr<Token, FreeExpr>;

Token* parse_expr();
Token* parse_expr8();
Token* parse_expr7();
Token* parse_expr6();
Token* parse_expr5();
Token* parse_expr4();
Token* parse_expr3();
Token* parse_expr2();
Token* parse_expr1();
Token* parse_expr0();
Token* clone_expr(const Token* token);
Token* optimize(Token* tree);
Token* filter_registers(Token* tree);

// The value of a TK_NUMBER: its 32 bits, or under a syntax of 64-bit values
// (_syntax.expr) all 64; set_expr_value keeps one so.
int64_t expr_value(const Token* number);
void set_expr_value(Token* number, int64_t value);

void consts_set(std::string_view name, int64_t value);
int32_t consts_get(std::string_view name);
bool consts_exists(std::string_view name);
// Empties the constants table (start of a run).
void consts_reset();
// An assignment of a name (equ, -D; linked when only the linker knows its
// value): the symbol its record defines. The first is the name itself; each
// later one is a symbol of its own, NAME@N, which the uses after it read, so
// that each use reads the assignment in force at its line and the linker's
// values settle. The folded value in force given again keeps its symbol.
// Called before consts_set keeps a folded value.
std::string consts_assign(const Token* at, std::string_view name, bool linked, int64_t value = 0);
// Starts the node budget of a new source line.
void expr_reset_line();

}  // namespace krel::as

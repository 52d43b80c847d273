// The Token: the scanner's record and the node of every expression tree.
#pragma once
#include <cstdint>
#include <string>

namespace krel::as {

// One row of a back end's register table; the class bits are per processor.
struct RegisterEntry {
  const char* name;
  int32_t code;  // register code
  int32_t pair;  // pair code
  int32_t cls;   // class bits
};

// Kinds of Token. The numbers appear in messages, so they are fixed.
enum TokenType : int32_t {
  TK_END = 0,
  TK_NEWLINE = 1,
  TK_NAME = 2,
  TK_NUMBER = 3,
  TK_COMMA = 4,
  TK_COLON = 5,
  TK_STRING = 6,
  TK_REGISTER = 7,
  TK_DOLLAR = 9,
  TK_PLUS = 10,
  TK_MINUS = 11,
  TK_STAR = 12,
  TK_SLASH = 13,
  TK_PERCENT = 14,
  TK_LBRACKET = 15,
  TK_RBRACKET = 16,
  TK_LPAREN = 17,
  TK_RPAREN = 18,
  TK_LOCAL_LABEL = 19,
  TK_PIPE = 20,       // |
  TK_CARET = 21,      // ^
  TK_AMPERSAND = 22,  // &
  TK_SHL = 23,        // <<
  TK_SHR = 24,        // >>
  TK_TILDE = 25,      // ~
};

// Longest text a Token holds.
inline constexpr size_t TOKEN_TEXT_MAX = 255;

struct Token {
  TokenType type = TK_END;
  int32_t line = 0;
  int32_t column = 0;
  int32_t value = 0;
  const char* file_name = nullptr;       // not owned
  const RegisterEntry* reg = nullptr;    // row of _regs for a TK_REGISTER
  // Size and distance keywords; set only on a statement Token by the parser.
  bool byte_kw = false, word_kw = false, dword_kw = false, qword_kw = false;
  bool short_kw = false, near_kw = false, far_kw = false;
  // The node was written wholly in parentheses, as in `(5)` but not `(5)+1`;
  // the parentheses leave no node, so a back end that gives them a meaning
  // (a memory operand) reads it here.
  bool parens = false;
  // A TK_NUMBER written as a character literal ('A'), not as digits.
  bool quoted = false;
  Token* left = nullptr;
  Token* right = nullptr;
  std::string text;

  // Tokens come and go by the million (one per scanned word, one per node
  // of an expression tree): they are recycled through a free list instead
  // of going back to the general heap each time.
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;
};

}  // namespace krel::as

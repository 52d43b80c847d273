// nasm's language for 16-bit code, for the 8086 assembler. Not ready: until
// it reads the language, -syntax nasm stops rather than read a source as
// the kit's own syntax.
#include "records.h"
#include "syntax.h"
#include "token.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8086, 0};

// nasm's levels, loosest first: `:` (a segment and its offset), `?:`, `||`,
// `^^`, `&&`, the comparisons, `|`, `^`, `&`, the shifts, `+ -`, `* / // % %%`.
constexpr ExprSyntax expr = [] {
  ExprSyntax x{};
  x.binding[TK_COLON] = 1;
  x.conditional = 2;
  x.binding[TK_LOGOR] = 3;
  x.binding[TK_LOGXOR] = 4;
  x.binding[TK_LOGAND] = 5;
  for (TokenType t : {TK_EQ, TK_NE, TK_LT, TK_LE, TK_GT, TK_GE, TK_SPACESHIP}) x.binding[t] = 6;
  x.binding[TK_PIPE] = 7;
  x.binding[TK_CARET] = 8;
  x.binding[TK_AMPERSAND] = 9;
  for (TokenType t : {TK_SHL, TK_SHR, TK_SAR}) x.binding[t] = 10;
  x.binding[TK_PLUS] = x.binding[TK_MINUS] = 11;
  for (TokenType t : {TK_STAR, TK_SLASH, TK_SDIV, TK_PERCENT, TK_SMOD}) x.binding[t] = 12;
  return x;
}();

}  // namespace

extern const SyntaxRow syntax_nasm = {"nasm", cpus, true, {nullptr, &expr}};

}  // namespace krel::as

// The shared conventions of the period's 8080, 8085 and Z80 assemblers.
#include "classic_lex.h"
#include "records.h"
#include "syntax.h"
#include "classic/macro.h"
#include "token.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8080, RT_CPU_8085, RT_CPU_Z80, 0};

// The operators of the period's macro assemblers, tightest first: HIGH LOW;
// * / MOD SHL SHR; unary minus; + -; the relations; NOT; AND; OR XOR. Each
// C spelling stands in the place of its word. Values are 16 bits without
// sign, so division, SHR and the relations have records of their own.
constexpr OperatorWord words[] = {
    {"MOD", TK_PERCENT}, {"SHL", TK_SHL}, {"SHR", TK_SHR}, {"AND", TK_AMPERSAND}, {"OR", TK_PIPE},
    {"XOR", TK_CARET},   {"NOT", TK_TILDE}, {"EQ", TK_EQ}, {"NE", TK_NE},         {"LT", TK_LT},
    {"LE", TK_LE},       {"GT", TK_GT},   {"GE", TK_GE},   {"HIGH", OP_HIGH},     {"LOW", OP_LOW},
    {nullptr, 0},
};

constexpr OperatorTable operators = [] {
  OperatorTable t{};
  for (TokenType op : {TK_PIPE, TK_CARET}) t.binary[op] = 1;
  t.binary[TK_AMPERSAND] = 2;
  t.complement = 3;
  for (TokenType op : {TK_EQ, TK_NE, TK_LT, TK_LE, TK_GT, TK_GE}) t.binary[op] = 4;
  for (TokenType op : {TK_PLUS, TK_MINUS}) t.binary[op] = 5;
  t.minus = 6;
  for (TokenType op : {TK_STAR, TK_SLASH, TK_PERCENT, TK_SHL, TK_SHR}) t.binary[op] = 7;
  t.byte = 8;
  t.records[TK_SLASH] = RT_UDIV;
  t.records[TK_PERCENT] = RT_UMOD;
  t.records[TK_SHR] = RT_USHR;
  t.records[TK_EQ] = RT_UEQ;
  t.records[TK_NE] = RT_UNE;
  t.records[TK_LT] = RT_ULT;
  t.records[TK_LE] = RT_ULE;
  t.records[TK_GT] = RT_UGT;
  t.records[TK_GE] = RT_UGE;
  t.words = words;
  // pasmo reads HIGH and LOW loosest, and unary minus below + - and the
  // relations: HIGH X+1 is HIGH (X+1) there, -1+2 is -(1+2).
  t.minus_differs_from = 4;
  t.byte_differs_from = 1;
  return t;
}();

// Names that may be set again, and the constants defined unless the source
// defines them.
constexpr const char* set_words[] = {"SET", "DEFL", "ASET", nullptr};
constexpr PresetName presets[] = {{"TRUE", 0xffff}, {"FALSE", 0}, {nullptr, 0}};

void reset() {
  classic_macro_reset();
  classic_lex_reset();
}

constexpr Syntax classic = [] {
  Syntax s;
  s.operators = &operators;
  s.word_values = true;
  s.lone_equals = true;
  s.set_words = set_words;
  s.presets = presets;
  // The lexical level and the directives.
  s.token = classic_lex_token;
  s.upper_names = true;
  s.statement = classic_lex_directives;
  s.column_labels = true;
  s.if_words = _classic_if_words;
  s.index_sign_rest = true;
  s.fill_one_char = true;
  // The macro language.
  s.line = classic_macro_line;
  s.source_end = classic_macro_source_end;
  s.reset = reset;
  return s;
}();
}  // namespace

extern const SyntaxRow syntax_classic = {"classic", cpus, true, classic};

}  // namespace krel::as

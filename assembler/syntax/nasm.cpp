// nasm's language for 16-bit code, for the 8086 assembler: its switches and
// its simple directives (bits, use16, the bracket forms, map, incbin).
#include "diag.h"
#include "nasm/sections.h"
#include "parser.h"
#include "preproc.h"
#include "records.h"
#include "scanner.h"
#include "syntax.h"

namespace krel::as {

namespace {

constexpr int32_t cpus[] = {RT_CPU_8086, 0};

bool at_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END); }

// The end of one of the directives below: the `]` of the bracket form, then
// the line's end.
void directive_end(bool bracket) {
  if (bracket) {
    if (!curr_is(TK_RBRACKET)) error_expr(curr(), "\"]\" expected.");
    scan();
  }
  if (!at_end()) error_expr(curr(), "new line expected. [Found: '%s'(#%i)]", curr()->text.c_str(), curr()->type);
}

// Whether the current word is a directive rather than a label of its name.
bool directive_word(const char* word) {
  return curr_is(TK_NAME) && curr_is_keyword(word) && !next_is(TK_COLON) && !next_is_keyword("equ");
}

// bits 16, use16, [map ...], incbin, and any directive in brackets; the
// others of the kit's parser read inside the brackets.
bool nasm_statement(bool line_start) {
  bool bracket = line_start && curr_is(TK_LBRACKET) && next_is(TK_NAME);
  if (!bracket && (!curr_is(TK_NAME) || !line_start)) return false;
  if (bracket) scan();
  if (directive_word("bits")) {
    scan();
    if (!curr_is(TK_NUMBER)) error_expr(curr(), "bits expected: 16");
    if (curr()->value != 16) error_expr(curr(), "bits %i not supported: the 8086 runs 16-bit code", curr()->value);
    scan();
  } else if (directive_word("use16")) {
    scan();
  } else if (directive_word("use32") || directive_word("use64")) {
    error_expr(curr(), "%s not supported: the 8086 runs 16-bit code", curr()->text.c_str());
  } else if (directive_word("map")) {
    warning_expr(curr(), "map ignored: the linker's -map writes the map");
    while (!at_end() && !(bracket && curr_is(TK_RBRACKET))) scan();
  } else if (!bracket && directive_word("incbin")) {
    return preproc_statement(line_start);
  } else if (bracket) {
    static const char* const words[] = {"section", "segment", "org", "global", "extern", "cpu", "absolute", nullptr};
    const char* const* w = words;
    while (*w && !keyword_equal(curr()->text, *w)) ++w;
    if (!*w) error_expr(curr(), "unrecognized directive [%s]", curr()->text.c_str());
    // Read by the parser, which takes the `]` at its end.
    _syntax_bracket = true;
    parse_line();
    if (_syntax_bracket) error_expr(curr(), "\"]\" expected.");
    return true;
  } else {
    return false;
  }
  directive_end(bracket);
  return true;
}

constexpr Syntax nasm = [] {
  Syntax s;
  s.fold_case = true;
  s.radix_letters = true;
  s.plain_strings = true;
  s.wide_names = true;
  s.dollar_at_statement = true;
  s.int3_long = true;
  s.own_lines_off = true;
  s.statement = nasm_statement;
  s.directive = nasm_sections_directive;
  s.begin = nasm_sections_begin;
  s.lone_equals = true;
  return s;
}();

}  // namespace

extern const SyntaxRow syntax_nasm = {"nasm", cpus, true, nasm};

}  // namespace krel::as

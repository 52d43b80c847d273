// Scanner: characters into Tokens, with a window of two Tokens.
#pragma once
#include <string>
#include <string_view>
#include "token.h"

namespace krel::as {

extern Token* _current;
extern Token* _next;

// The type of the Token made last (a line end before the first).
extern TokenType _scan_last;
// The row of _regs of a name as the back end writes it, or null.
const RegisterEntry* scan_find_register(const TokenText& name);

Token* scan();
// The current Token; inline, since the parser asks for it several times
// per Token. A missing one is an internal fault, reported out of line.
[[noreturn]] void curr_missing();
inline Token* curr() {
  if (!_current) curr_missing();
  return _current;
}
// Hands the current Token to the caller (who frees it) and scans on: a tree
// node made of a scanned Token needs no copy of it.
Token* scan_take();
inline bool curr_is(TokenType type) { return curr()->type == type; }
bool next_is(TokenType type);
bool next_is_keyword(const char* word);
// Whether text equals the word, ignoring the case of ASCII letters.
bool keyword_equal_rest(std::string_view text, const char* word);
// Most words that are compared differ in their first letter: those are
// decided inline, before the length is counted.
inline bool keyword_equal(std::string_view text, const char* word) {
  if (text.empty()) return word[0] == 0;
  if ((static_cast<unsigned char>(text[0]) | 0x20) != (static_cast<unsigned char>(word[0]) | 0x20)) return false;
  return keyword_equal_rest(text, word);
}
inline bool curr_is_keyword(const char* word) { return keyword_equal(curr()->text, word); }
// Drops what is left of the current line, unread: the current Token becomes
// the line's end, and the next line is read only when it is asked for.
void scan_end_line();
// The characters of a character literal (a quoted TK_NUMBER): as_written,
// as the source writes them (backslashes kept, a doubled quote as one), for
// a string of `db`; else with escapes resolved, as its value takes them.
std::string scan_literal_chars(const Token* t, bool as_written);
// Gives a folded name (Token::folded) its own letter case back.
void scan_unfold(Token* t);
// Releases both Tokens of the window (end of a run).
void scan_reset();

}  // namespace krel::as

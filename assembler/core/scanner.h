// Scanner: characters into Tokens, with a window of two Tokens.
#pragma once
#include "token.h"

namespace krel::as {

extern Token* _current;
extern Token* _next;

Token* scan();
Token* curr();
bool curr_is(TokenType type);
bool next_is(TokenType type);
bool curr_is_keyword(const char* word);
bool next_is_keyword(const char* word);
// Whether text equals the word, ignoring the case of ASCII letters.
bool keyword_equal(const std::string& text, const char* word);
// Drops what is left of the current line, unread: the current Token becomes
// the line's end, and the next line is read only when it is asked for.
void scan_end_line();
// Releases both Tokens of the window (end of a run).
void scan_reset();

}  // namespace krel::as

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
// Releases both Tokens of the window (end of a run).
void scan_reset();

}  // namespace krel::as

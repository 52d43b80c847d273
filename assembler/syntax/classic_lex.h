// The period assemblers' lexical level and directives, for the classic
// syntax's switch record.
#pragma once
#include <cstdint>
#include <string>
#include "token.h"

namespace krel::as {

// The scanner's hook: names (in upper case), numbers, strings, `*` comment
// lines, `!` between statements, `::`.
bool classic_lex_token(Token& t);
// The parser's hook: the directives and the labels of the first column.
bool classic_lex_directives(bool line_start);
// The radix of numbers without a suffix (.RADIX), 10 at the start of an
// assembly; a value as text in it (digits only, as %EXPR passes it).
unsigned classic_radix();
std::string classic_radix_text(uint32_t value);
void classic_lex_reset();
// The words beside the kit's that open a conditional block.
extern const char* const _classic_if_words[];

}  // namespace krel::as

// The period assemblers' lexical level and directives, for the classic
// syntax's switch record.
#pragma once
#include "token.h"

namespace krel::as {

// The scanner's hook: names (in upper case), numbers, strings, `*` comment
// lines, `!` between statements, `::`.
bool classic_lex_token(Token& t);
// The parser's hook: the directives and the labels of the first column.
bool classic_lex_directives(bool line_start);
// The words beside the kit's that open a conditional block.
extern const char* const _classic_if_words[];

}  // namespace krel::as

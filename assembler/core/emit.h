// Operand services for the statement parser and the back ends: expression
// records for an operand tree, and checks of size and distance keywords.
#pragma once
#include "token.h"

namespace krel::as {

// Set by -O: a back end writes the shortest encoding it can, leaving the
// choice to the linker where a value is known only there.
extern bool _optimize;

bool generate(const Token* tree, int offset, bool segment);
void validate(const Token* stmt, bool byte_ok, bool word_ok, bool dword_ok, bool qword_ok);
void validate_distance(const Token* stmt, bool short_ok, bool near_ok, bool far_ok);
// For a back end whose `$` in an instruction is the address after its
// field: warns at the first `$` in the operands of a jump or call, where
// other assemblers read it as the instruction's own address (`jmp $`).
void warn_dollar_target(int count, Token* const* ops);

}  // namespace krel::as

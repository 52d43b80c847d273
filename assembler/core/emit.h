// Operand services for the statement parser and the back ends: expression
// records for an operand tree, and checks of size and distance keywords.
#pragma once
#include "token.h"

namespace krel::as {

// Set by -O: a back end writes the shortest encoding it can, leaving the
// choice to the linker where a value is known only there.
extern bool _optimize;
// The size keyword of an instruction's immediate where a syntax writes it
// before that operand and it asks for an encoding (`add di, byte 16`,
// `push strict word 5`): IMMEDIATE_BYTE or IMMEDIATE_STRICT_WORD, else 0.
// Set by the parser for one instruction; the Encoder that honours it
// clears it, and the parser refuses a byte no Encoder took.
extern int32_t _immediate_size;
inline constexpr int32_t IMMEDIATE_BYTE = 1;
inline constexpr int32_t IMMEDIATE_STRICT_WORD = 2;

// In a syntax whose `$` is the start of the statement: the label a times
// line sets there, which stands for `$` in every round; empty elsewhere.
extern TokenText _statement_label;

bool generate(const Token* tree, int offset, bool segment);
// generate for a 32-bit field: its numbers may take all 32 bits.
bool generate_dword(const Token* tree, int offset);
// A far 8086 address as the processor stores it: the offset word, then the
// segment word, in which a name stands for a constant (the linker refuses a
// label there). `offset` reaches every $ of both, as in generate.
void generate_far_address(const Token* address, const Token* segment, int offset);
// The records of a byte field that keeps -128..255 where a byte written as it
// is takes -256..255 (the ports of the 8080 and the 8086, int): a number is
// checked here, any other value by the linker through CHECK RANGE; then
// EMIT 8BIT.
void emit_narrow_byte(const Token* tree, int offset);
// The byte of a known number in a byte field written as it is: the kit's
// own syntax refuses one outside -256..255 ("byte value overflow: N" at
// `at`); a syntax of 16-bit values takes the low 8 bits, with a warning
// when the high 8 are neither 0 nor 0xFF.
int emit_known_byte(const Token* v, const Token* at);
void validate(const Token* stmt, bool byte_ok, bool word_ok, bool dword_ok, bool qword_ok);
void validate_distance(const Token* stmt, bool short_ok, bool near_ok, bool far_ok);
// For a back end whose `$` in an instruction is the address after its
// field: warns at the first `$` in the operands of a jump or call, where
// other assemblers read it as the instruction's own address (`jmp $`).
void warn_dollar_target(int count, Token* const* ops);

}  // namespace krel::as

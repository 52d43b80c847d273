// Operand kinds of the Z80 back end: each operand is classified once into a
// set of kind bits, which the forms of the Encoders test by intersection.
#pragma once
#include <cstdint>
#include <string>
#include "backend.h"

namespace krel::as::z80 {

using Kinds = uint64_t;

// Register classes; the rows of _regs carry them as their class bits.
inline constexpr Kinds R8 = 1u << 0;        // b c d e h l a
inline constexpr Kinds A = 1u << 1;         // a
inline constexpr Kinds HALF = 1u << 2;      // ixh ixl iyh iyl
inline constexpr Kinds PAIR_SP = 1u << 3;   // bc de hl sp
inline constexpr Kinds PAIR_AF = 1u << 4;   // bc de hl af
inline constexpr Kinds BC = 1u << 5;
inline constexpr Kinds DE = 1u << 6;
inline constexpr Kinds HL = 1u << 7;
inline constexpr Kinds SP = 1u << 8;
inline constexpr Kinds AF = 1u << 9;
inline constexpr Kinds AFX = 1u << 10;      // af'
inline constexpr Kinds IDX = 1u << 11;      // ix iy
inline constexpr Kinds I = 1u << 12;
inline constexpr Kinds R = 1u << 13;
inline constexpr Kinds COND = 1u << 14;     // nz z nc c po pe p m
inline constexpr Kinds JRCOND = 1u << 15;   // nz z nc c
inline constexpr Kinds CREG = 1u << 16;     // c, the port register of (c)
// Markers that no form asks for: the parts of hl, which an index prefix
// would turn into the index register, and the index register used.
inline constexpr Kinds HL_PART = 1u << 17;  // h l hl
inline constexpr Kinds USES_IX = 1u << 18;
inline constexpr Kinds USES_IY = 1u << 19;

// Memory operands, written in parentheses or square brackets.
inline constexpr Kinds M_HL = 1u << 20;     // (hl)
inline constexpr Kinds M_BC = 1u << 21;     // (bc)
inline constexpr Kinds M_DE = 1u << 22;     // (de)
inline constexpr Kinds M_SP = 1u << 23;     // (sp)
inline constexpr Kinds M_C = 1u << 24;      // (c)
inline constexpr Kinds M_IDX = 1u << 25;    // (ix+d), (iy+d), also (ix)
inline constexpr Kinds M_IDX0 = 1u << 26;   // (ix), (iy) without displacement

// Values. A plain value may be placed in several ways, a value in
// parentheses in two; the form says which.
inline constexpr Kinds N8 = 1u << 27;       // byte, -128..255
inline constexpr Kinds N16 = 1u << 28;      // word
inline constexpr Kinds REL = 1u << 29;      // relative jump target
inline constexpr Kinds BIT = 1u << 30;      // bit number 0..7 in the opcode
inline constexpr Kinds IM = 1ull << 31;     // interrupt mode 0..2
inline constexpr Kinds RST = 1ull << 32;    // restart address 0x00..0x38
inline constexpr Kinds ADDR = 1ull << 33;   // (nn), a word address
inline constexpr Kinds PORT = 1ull << 34;   // (n), a port 0..255
// Values that some undocumented forms name: the flags of `in f,(c)`, written
// as the name f (no register, so a label f keeps its meaning elsewhere), and
// the number 0 of `out (c),0`.
inline constexpr Kinds FLAGS = 1ull << 35;
inline constexpr Kinds ZERO = 1ull << 36;

inline constexpr Kinds VALUE = N8 | N16 | REL | BIT | IM | RST;
inline constexpr Kinds MEMORY_VALUE = ADDR | PORT;

// One operand as the forms see it.
struct Operand {
  Token* tree = nullptr;                 // as written, for positions and messages
  Kinds kinds = 0;                       // no bit: fits no form
  const RegisterEntry* reg = nullptr;    // the register, also inside parentheses
  Token* value = nullptr;                // value, address, port or (ix+d) expression
  Token* index = nullptr;                // the ix or iy node inside (ix+d)
  int prefix = 0;                        // 0xDD or 0xFD when ix or iy is named
};

Operand classify(Token* tree);
// The operand as the source wrote it, for messages: `(ix+5)`, `bc`.
std::string describe(const Token* tree);
// The first Token of an operand, where its messages point.
const Token* leftmost(const Token* tree);

}  // namespace krel::as::z80

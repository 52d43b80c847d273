// Statement parser: drives one assembly, handles directives, and hands
// instructions to the Encoders named in the back end's tables.
#pragma once
#include <cstdint>
#include <string>
#include "token.h"

namespace krel::as {

struct OpcodeEntry;
inline constexpr int MAX_OPERANDS = 16;

// An Encoder receives the statement Token, its table row, the operand count
// and the operand list; it may replace trees in the list, never free them.
using Encoder = int (*)(Token* stmt, const OpcodeEntry& row, int count, Token** ops);

struct OpcodeEntry {
  const char* name;
  int32_t p1, p2, p3, p4, p5, p6;
  Encoder encoder;
};

extern TokenText _current_label;  // the last plain label, which local labels join
extern bool _has_current_label;

void parse(const char* path);
// Whether the source has so far defined the name as a label or by equ.
bool parse_is_defined(const std::string& name);
// Whether a text is a mnemonic or a prefix of the processor as written.
bool parse_is_instruction_word(const TokenText& text);
// Whether the linker can compute a tree: names, numbers, $ and operators,
// but no register, memory operand or far address.
bool parse_is_linkable(const Token* tree);
void parse_line();
// Defines a label at the current position ("label already defined" for a
// second one).
void parse_define_label(const Token* name);
// The statements a syntax's directives share with the kit's, at their word:
// a label (or equ) and the rest of its line; org; ds N [, V].
bool parse_label_statement();
void parse_org_statement();
void parse_space_statement();
// The section of the statements from here on (its record type).
void parse_select_section(int type);
bool is_prefix(const Token* token);
const OpcodeEntry& parse_prefix(const Token* token);
bool is_mnemonic(const Token* token);
const OpcodeEntry& parse_mnemonic(const Token* token);

}  // namespace krel::as

// The Encoders of the 8080 and 8085 back ends and their register-field step.
#pragma once
#include <cstdint>
#include "backend.h"

namespace krel::as {

// Class mask of the single-register arithmetic positions (add..cmp, inr,
// dcr): the one operand class in which the 8085 is wider than the 8080.
extern const int32_t _arith_mask;

int gen_reg(const Token* operand, int shift, int mask, bool pair);

int emit_simple(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg__reg___only8bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg_with_offset___only8bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg__16bit_value___only16bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg_with_offset___only16bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg_with_offset___only_b_d(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg_with_offset___only16bitpsw(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_16bit_address(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg__8bit_value___only8bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_16bit_value(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_8bit_value(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_8bit_port(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_8bit_value_with_mask_and_offset(Token* stmt, const OpcodeEntry& row, int count, Token** ops);

}  // namespace krel::as

// The 8086 Encoders, named by the rows of the instruction and prefix tables.
// Each receives the statement Token, its row, the operand count and list.
#pragma once
#include "backend.h"

namespace krel::as {

// ModR/M instructions (encode_mrm.cpp).
int emit_mrm_simple(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_mrm_complete(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_single_mrm(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
// imul: the F6 form above, or the 80186's forms with an immediate.
int emit_imul(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_embbed_reg16bit_or_single_mrm(Token* stmt, const OpcodeEntry& row, int count,
                                       Token** ops);
// xchg: the one-operand form above, or two operands exchanged.
int emit_xchg(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_reg16bit_single_mrm(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
// bound (80186): the form of lea.
int emit_bound(Token* stmt, const OpcodeEntry& row, int count, Token** ops);

// Control transfer (encode_control.cpp).
int emit_call(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
// jmp: short, else the forms of call.
int emit_jmp(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_jump_cc(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_loop(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_ret(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_int(Token* stmt, const OpcodeEntry& row, int count, Token** ops);

// The rest (encode_misc.cpp).
int emit_simple(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_simple_2bytes(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
// An 80186 instruction of one fixed byte.
int emit_simple_186(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
// An 80186 instruction the kit's own syntax also takes under cpu 8086
// (pusha, outsb); a syntax with strict_cpu refuses it there.
int emit_simple_186_strict(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
// enter (80186): a word and a byte.
int emit_enter(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_input(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_output(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_push_pop(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_shift_rotate(Token* stmt, const OpcodeEntry& row, int count, Token** ops);

}  // namespace krel::as

// The Encoders of the Z80 back end, one per instruction group. Every row of
// _opcode names one; its parameters are the group's base opcodes:
// p1 the opcode the forms build on, p2 a second one (16-bit forms), p3 the
// prefix byte of a row without operands (0 or 0xED).
#pragma once
#include "backend.h"

namespace krel::as {

int emit_simple(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_ld(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_push_pop(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_ex(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_alu(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_add(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_adc_sbc(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_inc_dec(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_rotate(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_res_set(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_jp(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_call(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_ret(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_jr(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_djnz(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_rst(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_im(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_in(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
int emit_out(Token* stmt, const OpcodeEntry& row, int count, Token** ops);
// An 8080 mnemonic that the Z80 spells otherwise: stops with the Z80 form,
// the row's p1 indexing _intel_mnemonics.
int emit_intel_mnemonic(Token* stmt, const OpcodeEntry& row, int count, Token** ops);

struct IntelMnemonic {
  const char* name;
  const char* z80;  // how the Z80 writes it
};
extern const IntelMnemonic _intel_mnemonics[];

}  // namespace krel::as

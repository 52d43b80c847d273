// 8086 operand classes and the shared steps of every Encoder: value fields,
// ModR/M bytes with their address or displacement, jump inversion.
#pragma once
#include "backend.h"

namespace krel::as {

bool is_acc_8bit(const Token* op);
bool is_acc_16bit(const Token* op);
bool is_reg_8bit(const Token* op);
bool is_reg_16bit(const Token* op);
bool is_reg_seg(const Token* op);
bool is_value(const Token* op);
bool is_address(const Token* op);
// A bracket holding only values and pointer registers.
bool is_reg_address(const Token* op);

// Register code of a register operand.
int reg_code(const Token* op);

// rm field (0..7) of a bracketed operand; ends the run on a malformed one.
int get_mrm(const Token* op);
int invert_comparsion(int opcode);

void emit_value(const Token* expr, int width, bool segment);
void emit_mrm_direct(const Token* op, int base);
// Folds the operand in place (registers become 0) and writes the ModR/M byte
// and its displacement.
void emit_mrm_pointer(Token*& op, int base);
// The memory steps that emit_mrm_pointer writes, split for Encoders that
// must check further operands between deciding and writing.
struct PointerModrm {
  int modrm;
  const Token* disp;    // the displacement expression, or none
  int width = 2;        // bytes of the displacement when there is one
  bool select = false;  // -O: the linker chooses the displacement's width
  bool forced = false;  // the byte a size keyword asks for, whatever its value
};
PointerModrm decide_mrm_pointer(Token*& op, int base);
void write_mrm_pointer(const PointerModrm& m);

// -O: encoding selections for the linker (records SELECT, ALTERNATIVE and
// END SELECT); the value to test must be on the linker's stack.
// The value a selection on a displacement tests, on the linker's stack.
void generate_choice_value(const Token* t);
void select_begin(int kind);
void select_next();
void select_end();
// A number the processor sign-extends from 8 bits (its low 16 bits as a
// signed word in -128..127); false for numbers that need no 16-bit field.
bool is_short_number(const Token* t);
// The 8-bit field of a value the linker chose that encoding for: the value
// taken as a 16-bit word (as the processor sign-extends the byte), written
// as the byte of that word.
void emit_short_value(const Token* expr);
// A byte field the source's size keyword asks for: a number outside
// -128..127 gives its low byte with the warning `message`, as nasm writes
// it; any other value is left to the linker's byte field.
void emit_forced_byte(const Token* expr, const char* message);
// Whether the tree holds $, whose value in a field depends on the field's
// place, and so on a width still to be chosen.
bool has_dollar(const Token* t);

// An immediate that the processor may also take as a sign-extended byte:
// `short_opcode`, the ModR/M part and the byte when the value lies in
// -128..127, else `word_opcode`, the ModR/M part and the word. Without -O
// always the word; with -O the linker chooses when only it knows the value.
template <typename Modrm>
void emit_sign_extended(int short_opcode, int word_opcode, Modrm modrm, const Token* imm) {
  int32_t asked = _immediate_size;
  _immediate_size = 0;
  if (asked == IMMEDIATE_BYTE) {
    out_byte(short_opcode);
    modrm();
    emit_forced_byte(imm, "signed byte value exceeds bounds");
    return;
  }
  bool optimize = _optimize && asked != IMMEDIATE_STRICT_WORD;
  if (optimize && is_short_number(imm)) {
    out_byte(short_opcode);
    modrm();
    out_byte(imm->value & 0xff);
    return;
  }
  bool choose = optimize && imm->type != TK_NUMBER && !has_dollar(imm);
  if (choose) {
    generate(imm, 0, false);
    select_begin(SELECT_SHORT_VALUE);
    out_byte(short_opcode);
    modrm();
    emit_short_value(imm);
    select_next();
  }
  out_byte(word_opcode);
  modrm();
  emit_value(imm, 2, false);
  if (choose) select_end();
}

// Processor levels of the `cpu` directive.
inline constexpr int32_t CPU_8086 = 0;
inline constexpr int32_t CPU_186 = 1;
// No cpu line in a syntax that starts there (nasm's): the 80186 and the
// 80386's near conditional jump.
inline constexpr int32_t CPU_ALL = 2;
// Stops unless `cpu 186` is in force: the instruction or its form is the
// 80186's.
void require_186(const Token* stmt);

// Errors shared by several Encoders.
void require_count(const Token* stmt, int count, int wanted);
[[noreturn]] void fail_argument_count(const Token* stmt);
[[noreturn]] void fail_arguments(const Token* at);
// The w bit of a memory operand whose size comes from the keyword alone.
int require_pointer_size(const Token* stmt);

}  // namespace krel::as

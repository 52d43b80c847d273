// Object record numbering: the one format that crosses from the assemblers
// to the linker. Record layout: type, length, value (16), extra (16), data.
#pragma once
#include <cstdint>

namespace krel {

enum RecordType : uint8_t {
  RT_FILENAME = 0x00,
  RT_POSITION = 0x01,
  RT_END_OF_FILE = 0x02,
  // The source file that the following POSITION records belong to, when it
  // is not the module's own (an included file); data: its path.
  RT_SOURCE_FILE = 0x03,
  // The macro calls that the following POSITION records lie in, as the text
  // that messages add (" [in macro M called at t.s:5:1]"); empty when they
  // lie in no macro.
  RT_MACRO_CALLS = 0x04,
  RT_SECTION_TEXT = 0x10,
  RT_SECTION_DATA = 0x11,
  RT_SECTION_BSS = 0x12,
  // ORG: pops an address: the next byte of the current section lies there.
  // The first ORG of a section in the first module, before any byte of it,
  // is the section's start (unless the linker is given another one). Any
  // other moves the position forward, the bytes between being gap; one
  // whose records up to the next ORG of the section (or the module's end)
  // write no byte starts a reservation region, which may lie anywhere and
  // writes nothing. Dump line: "EXPR: POP; ORG".
  RT_ORG = 0x13,
  // ORIGIN: the origin of the whole program, the start of text, wherever
  // the record stands (after bytes, in another section): value field: its
  // low 16 bits, extra field: its high 16 bits. The same origin again is
  // nothing; another one, from this or any module, stops with "program
  // origin redefined". Dump line: "ORIGIN: 0x%08x".
  RT_ORIGIN = 0x14,
  // SECTION ALIGN: raises the alignment of the current section's start to
  // the value field (a power of two); with an extra field of 1, it is the
  // default of every section instead, used where none is stated. A section
  // takes the largest alignment stated, else the largest default, in place
  // of the linker's. When the text or data has one, the image ends at its
  // last byte, with no room before an empty data; a text with one stated
  // begins at the origin aligned so, the bytes before it being gap. Dump
  // line: "SECTION ALIGN: %i", with " (EVERY SECTION)" for the default.
  RT_SECTION_ALIGN = 0x15,
  // SECTION NAMED: makes the section named by the data current; value
  // field: 1 for a section without contents (nobits, as bss), else 0. A
  // name first met opens a section of its own, joined by name across
  // modules: text comes first, then the sections with contents (data among
  // them) in the order first met, each at its alignment after the one
  // before, then those without, after the last with contents. Dump line:
  // "SECTION: NAME (PROGBITS)" or "(NOBITS)".
  RT_SECTION_NAMED = 0x16,
  // SECTION START, SECTION VSTART: where the current section lies in the
  // image (start) and the address its labels and `$$` count from (vstart;
  // by default its start); value field: the low 16 bits, extra field: the
  // high 16 bits. SECTION FOLLOWS: the current section comes in the image
  // right after the section named by the data (`.text`, `.data`, `.bss`
  // name the built-in ones), at its alignment. The sections with contents
  // are then ordered as nasm's bin format orders them: each with a start or
  // a follows leads a group of the sections met after it that have
  // neither; follows groups move after their section, then start groups go
  // by their starts. Another start or vstart of a section than the first
  // stops with "section start redefined: NAME". Dump lines: "SECTION START:
  // 0x%08x", "SECTION VSTART: 0x%08x", "SECTION FOLLOWS: NAME".
  RT_SECTION_START = 0x17,
  RT_SECTION_VSTART = 0x18,
  RT_SECTION_FOLLOWS = 0x19,
  RT_DATA = 0x20,
  RT_RESERVE = 0x21,
  RT_LABEL = 0x30,
  RT_CONSTANT = 0x31,
  RT_EXPORT = 0x32,
  // CONSTANT 32: defines a named constant whose value needs more than the
  // 16 bits of CONSTANT; value field: its low 16 bits, extra field: its high
  // 16 bits. Written for an equ value outside -32768..32767 (so that a later
  // use sees the value itself, not its low 16 bits read as signed). Dump
  // line: "CONSTANT 32: %s = %i".
  RT_CONSTANT_32 = 0x33,
  RT_EXPR_RESET = 0x40,
  RT_PUSH_VALUE = 0x41,
  RT_PUSH_UNSIGNED_VALUE = 0x42,
  RT_PUSH_CURRENT_POSITION = 0x43,
  RT_PUSH_CONST = 0x44,
  RT_PUSH_CONST_SEGMENT = 0x45,
  // PUSH SECTION START: pushes the address where the current section
  // begins in the linked program (`$$`). Dump line:
  // "EXPR: PUSH SECTION START".
  RT_PUSH_SECTION_START = 0x4F,
  // PUSH VALUE 32: pushes a 32-bit value; value field: its low 16 bits,
  // extra field: its high 16 bits. Written for a number that neither PUSH
  // VALUE nor PUSH UNSIGNED VALUE carries. Dump line:
  // "EXPR: PUSH VALUE 32: 0x%08x (%i)".
  RT_PUSH_VALUE_32 = 0x46,
  RT_ADD = 0x50,
  RT_SUB = 0x51,
  RT_MUL = 0x52,
  RT_DIV = 0x53,
  RT_MOD = 0x54,
  RT_SHL = 0x55,
  RT_SHR = 0x56,
  RT_NOT = 0x57,
  RT_AND = 0x58,
  RT_OR = 0x59,
  RT_XOR = 0x5A,
  RT_SET_CONST = 0x60,
  // In the output pass EMIT 8BIT stops at the last POSITION with "byte value
  // overflow: %i" outside -256..255; the two 16-bit EMITs with "value
  // overflow." or "value underflow." outside -65536..65535, unless the value
  // holds an address (a label or the current position not cancelled by
  // another), whose low 16 bits are written as they are.
  RT_EMIT_8BIT = 0x61,
  RT_EMIT_16BIT = 0x62,
  RT_EMIT_16BIT_RELOCATABLE = 0x63,
  // REPEAT pops its count: a count of 0 skips the body; below 0 it is skipped
  // too, except in the output pass, which stops at the last POSITION with
  // "times count negative: %i".
  RT_REPEAT = 0x64,
  RT_END_REPEAT = 0x65,
  // EMIT 8BIT RELATIVE: pops a signed displacement and places its low byte.
  // The displacement counts from the end of its own one-byte field, the
  // address of the next instruction when the field ends the instruction: for
  // a target that holds a name or $ the assembler writes the target, then
  // PUSH CURRENT POSITION with offset 1 and SUB; a plain number is the
  // displacement itself. In the output pass the linker stops with
  // "short jump out of range: %i" (the displacement, at the last POSITION)
  // unless it lies within -128..127. Written for the short jumps (8086
  // conditional jumps, loop, jcxz; Z80 jr and djnz). Dump line:
  // "EXPR: POP: EMIT 8BIT RELATIVE VALUE". Before it existed, short jumps
  // were written with EMIT 8BIT; such streams link as they always did.
  RT_EMIT_8BIT_RELATIVE = 0x66,
  // EMIT 32BIT: pops a value and places its 32 bits, little-endian; no
  // range check and no relocation. Dump line: "EXPR: POP: EMIT 32BIT VALUE".
  RT_EMIT_32BIT = 0x67,
  // Encoding selection: SELECT pops a value and keeps one of the groups of
  // records that follow, separated by ALTERNATIVE and closed by END SELECT.
  // Its value field is a SelectKind; the linker takes the first group whose
  // encoding holds the value and never returns to a shorter one.
  RT_SELECT = 0x70,
  RT_ALTERNATIVE = 0x71,
  RT_END_SELECT = 0x72,
  // CHECK RANGE: the value on top of the stack (left there) must lie in
  // value..extra (both signed) and, when the data holds a second byte, be
  // value plus a multiple of that step. In the output pass the linker stops
  // at the last POSITION with the message of the field that the first data
  // byte names (a RangeKind; none: RANGE_VALUE), followed by the value.
  // Written before the records that turn a value with a narrow range into
  // its byte (Z80 index displacements, bit numbers, interrupt modes, ports,
  // restart addresses), so that a user sees the value written, not the
  // byte made of it. Dump line: "EXPR: CHECK RANGE: lo..hi[ STEP s] (KIND)".
  RT_CHECK_RANGE = 0x80,
  // The comparisons: pop b, pop a, push 1 when a compares so with b (both
  // signed), else 0. Dump lines "EXPR: POP; POP; EQ; PUSH" and so on.
  RT_EQ = 0x90,
  RT_NE = 0x91,
  RT_LT = 0x92,
  RT_LE = 0x93,
  RT_GT = 0x94,
  RT_GE = 0x95,
  // ERROR: an error line of the source in a branch decided by the linker;
  // data: its text. In the output pass the linker stops with the text as
  // its message, at the last POSITION. Dump line: "ERROR: TEXT".
  RT_ERROR = 0x96,
  // A condition decided by the linker: IF pops a value and, when it is 0,
  // skips to just past the matching ELSE, or to the matching END IF when
  // the block has none; ELSE, met at the end of the branch taken, skips to
  // just past the matching END IF. Blocks nest; an elif chain is written as
  // an ELSE holding a nested block. Every run decides anew, so the bytes of
  // the branch taken move later labels as any other value does. Dump lines:
  // "EXPR: POP; IF", "EXPR: ELSE", "EXPR: END IF".
  RT_IF = 0x9A,
  RT_ELSE = 0x9B,
  RT_END_IF = 0x9C,
  // VALUES 64: the module's expressions are nasm's 64-bit values. The stack
  // keeps 32 bits, which is exact while every value fits them: after it ADD,
  // SUB, MUL, DIV and MOD (signed) compute the 64-bit result of their
  // operands read as signed and stop with "link-time value exceeds 32 bits:
  // %lli" at the last POSITION where it leaves -2^31..2^31-1; SHL and SHR
  // (arithmetic) take the count mod 64. The comparisons of such values are
  // those of their difference. Dump line: "VALUES: 64 BITS".
  RT_VALUES_64 = 0xA0,
  // UDIV 64, UMOD 64, LSHR 64: pop b, pop a, push a / b, a % b (both
  // unsigned) or a shifted right by b mod 64 with zeros coming in, each of
  // a and b read as the 64-bit value of its 32 bits sign-extended, the
  // result checked as under VALUES 64. Dump lines "EXPR: POP; POP; UDIV 64;
  // PUSH" and so on.
  RT_UDIV_64 = 0xA1,
  RT_UMOD_64 = 0xA2,
  RT_LSHR_64 = 0xA3,
  // Values of 16 bits without sign, for the syntaxes whose values are words
  // (their modules write these in place of DIV, MOD, SHR, the comparisons
  // and EMIT 8BIT, and WORD before every other record that takes a value).
  // The low 16 bits of a sum, difference, product, AND, OR, XOR or SHL
  // depend only on the low 16 bits of its operands, so those need no
  // records of their own. Each operator pops b, pops a, and pushes its
  // result made of a and b cut to their low 16 bits.
  // UDIV and UMOD: the quotient and the remainder; "division by zero." as
  // DIV. Dump lines "EXPR: POP; POP; UDIV; PUSH", "... UMOD; PUSH".
  RT_UDIV = 0xC0,
  RT_UMOD = 0xC1,
  // USHR: a shifted right by the low 5 bits of b, zeros shifted in. Dump
  // line "EXPR: POP; POP; USHR; PUSH".
  RT_USHR = 0xC2,
  // The comparisons without sign: 0xFFFF when a compares so with b, else
  // 0. Dump lines "EXPR: POP; POP; UEQ; PUSH" and so on.
  RT_UEQ = 0xC3,
  RT_UNE = 0xC4,
  RT_ULT = 0xC5,
  RT_ULE = 0xC6,
  RT_UGT = 0xC7,
  RT_UGE = 0xC8,
  // WORD: pops a value and pushes its low 16 bits (an address stays one).
  // Dump line "EXPR: POP; WORD; PUSH".
  RT_WORD = 0xC9,
  // EMIT 8BIT LOW: pops a value and places its low 8 bits, never refused;
  // in the output pass the linker warns at the last POSITION with "value
  // does not fit in 8 bits: %i" (the value's low 16 bits) when bits 8..15
  // are neither all 0 nor all 1. Dump line "EXPR: POP: EMIT 8BIT LOW VALUE".
  RT_EMIT_8BIT_LOW = 0xCA,
  // PHASE: pops an address (a number or an address the linker settles):
  // from here the current section's labels and its current position (`$`)
  // count from it, as if the section's next byte lay there, while the
  // bytes go on at the real position; the listing shows the real address
  // of the bytes, the map the labels' phased values. DEPHASE: labels and
  // `$` are the real position again. PHASE while phased, or DEPHASE while
  // not, stops with "PHASE while phased" or "DEPHASE without PHASE"; a
  // phase still open ends with its module. Dump lines "EXPR: POP; PHASE"
  // and "DEPHASE".
  RT_PHASE = 0xCB,
  RT_DEPHASE = 0xCC,
  RT_CPU_8080 = 0xF0,
  RT_CPU_8085 = 0xF1,
  RT_CPU_Z80 = 0xF2,
  RT_CPU_8086 = 0xF3,
};

// What a SELECT tests, and its groups from the shortest. A value that holds
// an address (a label or the current position not cancelled by another)
// always takes the last group, so that a relocatable field keeps its width.
enum SelectKind : uint8_t {
  SELECT_DISPLACEMENT = 0,  // none when 0, 8-bit when -128..127, else 16-bit
  SELECT_SHORT_VALUE = 1,   // 8-bit when -128..127, else 16-bit
  SELECT_SHORT_JUMP = 2,    // short when -128..127, else the long form
  SELECT_ONE = 3,           // the first group when the value is 1, else the second
  // The first two test the value's low 16 bits as a signed word; a jump's
  // distance and a count of one are tested whole.
  // PASSES added to a kind: the selection is settled as nasm's passes settle
  // it, not by growing from the shortest group. In every run it takes the
  // group that the value of its first reading in that run asks for (labels
  // after it count with their values of the run before); a value that names
  // a symbol not yet defined asks for the 16-bit DISPLACEMENT, and for the
  // first group of the other kinds. Dump: the kind's name and " PASSES".
  SELECT_PASSES = 4,
};
inline constexpr int SELECT_KINDS = 8;

// The kind without PASSES.
inline constexpr int select_base(int kind) { return kind & 3; }

// Groups of a SELECT of the kind, 0 for a kind outside the table.
inline constexpr int select_groups(int kind) {
  return kind < 0 || kind >= SELECT_KINDS ? 0 : select_base(kind) == SELECT_DISPLACEMENT ? 3 : 2;
}

inline constexpr const char* select_kind_name(int kind) {
  if (kind < 0 || kind >= SELECT_KINDS) return "UNKNOWN";
  const char* const names[] = {"DISPLACEMENT",        "SHORT VALUE",        "SHORT JUMP",        "ONE",
                               "DISPLACEMENT PASSES", "SHORT VALUE PASSES", "SHORT JUMP PASSES", "ONE PASSES"};
  return names[kind];
}

// The field a CHECK RANGE guards, which picks its message.
enum RangeKind : uint8_t {
  RANGE_VALUE = 0,
  RANGE_INDEX_DISPLACEMENT = 1,
  RANGE_BIT_NUMBER = 2,
  RANGE_INTERRUPT_MODE = 3,
  RANGE_PORT_NUMBER = 4,
  RANGE_RESTART_ADDRESS = 5,
  // A byte field narrower than a byte written as it is (8080 and 8086 ports,
  // int): -128..255, with the message of EMIT 8BIT.
  RANGE_BYTE = 6,
};
inline constexpr int RANGE_KINDS = 7;

// The message of a value outside the field's range, up to the value itself
// (which follows as a decimal number); nullptr for a kind outside the table.
inline constexpr const char* range_message(int kind) {
  switch (kind) {
    case RANGE_VALUE: return "value out of range: ";
    case RANGE_INDEX_DISPLACEMENT: return "index displacement out of range: ";
    case RANGE_BIT_NUMBER: return "bit number out of range: ";
    case RANGE_INTERRUPT_MODE: return "interrupt mode out of range: ";
    case RANGE_PORT_NUMBER: return "port number out of range: ";
    case RANGE_RESTART_ADDRESS: return "invalid restart address: ";
    case RANGE_BYTE: return "byte value overflow: ";
    default: return nullptr;
  }
}

inline constexpr const char* range_kind_name(int kind) {
  switch (kind) {
    case RANGE_VALUE: return "VALUE";
    case RANGE_INDEX_DISPLACEMENT: return "INDEX DISPLACEMENT";
    case RANGE_BIT_NUMBER: return "BIT NUMBER";
    case RANGE_INTERRUPT_MODE: return "INTERRUPT MODE";
    case RANGE_PORT_NUMBER: return "PORT NUMBER";
    case RANGE_RESTART_ADDRESS: return "RESTART ADDRESS";
    case RANGE_BYTE: return "BYTE";
    default: return "UNKNOWN";
  }
}

// Size of a record head in the file: type, length, value, extra.
inline constexpr int RECORD_HEAD_SIZE = 6;

}  // namespace krel

// Object file writer: one record per call, written through a large buffer,
// and its readable dump when the assembler was asked for one.
#include "object.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "diag.h"
#include "outfile.h"
#include "syntax.h"

namespace krel::as {

namespace {

// Both outputs replace their targets only when the whole assembly succeeded.
OutFile _out_file;
OutFile _dump_file;
std::FILE* _out = nullptr;
std::FILE* _dump = nullptr;

// Hex lines of a record's data, 16 bytes to a line.
void dump_bytes(const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (i % 16 == 0 && i != 0) std::fputc('\n', _dump);
    if (i % 16 == 0) std::fprintf(_dump, "  0x%02x: ", static_cast<unsigned>(i));
    std::fprintf(_dump, "%02x ", data[i]);
  }
  std::fputc('\n', _dump);
}

// The 32-bit value of a record that carries its low half in the value field
// and its high half in the extra field.
int wide(int value, int extra) {
  return static_cast<int32_t>((static_cast<uint32_t>(extra) << 16) | (static_cast<uint32_t>(value) & 0xffff));
}

void dump_record(int type, int value, int extra, const void* data, size_t length) {
  const char* name = static_cast<const char*>(data);
  if (!name) name = "";
  std::fprintf(_dump, "$%02x: ", type);
  switch (type) {
    case RT_FILENAME: std::fprintf(_dump, "FILENAME: %s\n", name); return;
    case RT_POSITION: std::fprintf(_dump, "POSITION: %i:%i\n", value, extra); return;
    case RT_END_OF_FILE: std::fprintf(_dump, "END OF FILE: %s\n", name); return;
    case RT_SOURCE_FILE: std::fprintf(_dump, "SOURCE FILE: %s\n", name); return;
    case RT_MACRO_CALLS: std::fprintf(_dump, "MACRO CALLS:%.*s\n", static_cast<int>(length), name); return;
    case RT_SECTION_TEXT: std::fputs("SECTION: TEXT\n", _dump); return;
    case RT_ORG: std::fputs("EXPR: POP; ORG\n", _dump); return;
    case RT_ORIGIN: std::fprintf(_dump, "ORIGIN: 0x%08x\n", static_cast<unsigned>(wide(value, extra))); return;
    case RT_SECTION_NAMED:
      std::fprintf(_dump, "SECTION: %.*s (%s)\n", static_cast<int>(length), name, value ? "NOBITS" : "PROGBITS");
      return;
    case RT_SECTION_START:
      std::fprintf(_dump, "SECTION START: 0x%08x\n", static_cast<unsigned>(wide(value, extra)));
      return;
    case RT_SECTION_VSTART:
      std::fprintf(_dump, "SECTION VSTART: 0x%08x\n", static_cast<unsigned>(wide(value, extra)));
      return;
    case RT_SECTION_FOLLOWS: std::fprintf(_dump, "SECTION FOLLOWS: %.*s\n", static_cast<int>(length), name); return;
    case RT_SECTION_ALIGN:
      std::fprintf(_dump, "SECTION ALIGN: %i%s\n", value, extra == 1 ? " (EVERY SECTION)" : "");
      return;
    case RT_DATA:
      std::fputs("DATA:\n", _dump);
      dump_bytes(static_cast<const unsigned char*>(data), length);
      return;
    case RT_LABEL: std::fprintf(_dump, "LABEL: %s\n", name); return;
    case RT_CONSTANT: std::fprintf(_dump, "CONSTANT: %s = %i\n", name, value); return;
    case RT_CONSTANT_32: std::fprintf(_dump, "CONSTANT 32: %s = %i\n", name, wide(value, extra)); return;
    case RT_EXPORT: std::fprintf(_dump, "EXPORT LABEL TO GLOBAL LABEL LIST: %s\n", name); return;
    case RT_EXPR_RESET: std::fputs("EXPR: RESET\n", _dump); return;
    case RT_PUSH_VALUE:
      std::fprintf(_dump, "EXPR: PUSH VALUE: 0x%04x (%i)\n", static_cast<unsigned>(value), value);
      return;
    case RT_PUSH_VALUE_32:
      std::fprintf(_dump, "EXPR: PUSH VALUE 32: 0x%08x (%i)\n", static_cast<unsigned>(wide(value, extra)),
                   wide(value, extra));
      return;
    case RT_PUSH_CURRENT_POSITION:
      std::fprintf(_dump, "EXPR: PUSH CURRENT POSITION (MNEMONIC OFFSET: %i)\n", value);
      return;
    case RT_PUSH_CONST: std::fprintf(_dump, "EXPR: PUSH CONST: %s\n", name); return;
    case RT_PUSH_SECTION_START: std::fputs("EXPR: PUSH SECTION START\n", _dump); return;
    case RT_ADD: std::fputs("EXPR: POP; POP; ADD; PUSH\n", _dump); return;
    case RT_SUB: std::fputs("EXPR: POP; POP; SUB; PUSH\n", _dump); return;
    case RT_MUL: std::fputs("EXPR: POP; POP; MUL; PUSH\n", _dump); return;
    case RT_DIV: std::fputs("EXPR: POP; POP; DIV; PUSH\n", _dump); return;
    case RT_MOD: std::fputs("EXPR: POP; POP; MOD; PUSH\n", _dump); return;
    case RT_SHL: std::fputs("EXPR: POP; POP; SHL; PUSH\n", _dump); return;
    case RT_AND: std::fputs("EXPR: POP; POP; AND; PUSH\n", _dump); return;
    case RT_OR: std::fputs("EXPR: POP; POP; OR; PUSH\n", _dump); return;
    case RT_SET_CONST: std::fprintf(_dump, "EXPR: POP; SET CONST: %s\n", name); return;
    case RT_EMIT_8BIT: std::fputs("EXPR: POP: EMIT 8BIT VALUE\n", _dump); return;
    case RT_EMIT_16BIT: std::fputs("EXPR: POP: EMIT 16BIT VALUE\n", _dump); return;
    case RT_EMIT_16BIT_RELOCATABLE: std::fputs("EXPR: POP: EMIT 16BIT RELOCATABLE VALUE\n", _dump); return;
    case RT_EMIT_8BIT_RELATIVE: std::fputs("EXPR: POP: EMIT 8BIT RELATIVE VALUE\n", _dump); return;
    case RT_EMIT_32BIT: std::fputs("EXPR: POP: EMIT 32BIT VALUE\n", _dump); return;
    case RT_REPEAT: std::fputs("EXPR: POP; REPEAT XX TIMES\n", _dump); return;
    case RT_END_REPEAT: std::fputs("EXPR: END REPEAT\n", _dump); return;
    case RT_SELECT:
      std::fprintf(_dump, "EXPR: POP; SELECT ENCODING: %s (%i)\n", select_kind_name(value), value);
      return;
    case RT_CHECK_RANGE: {
      const auto* bytes = static_cast<const unsigned char*>(data);
      int step = length > 1 && bytes[1] ? bytes[1] : 1;
      std::fprintf(_dump, "EXPR: CHECK RANGE: %i..%i", value, static_cast<int16_t>(extra));
      if (step != 1) std::fprintf(_dump, " STEP %i", step);
      std::fprintf(_dump, " (%s)\n", range_kind_name(length ? bytes[0] : int{RANGE_VALUE}));
      return;
    }
    case RT_ALTERNATIVE: std::fputs("EXPR: ELSE ENCODING\n", _dump); return;
    case RT_END_SELECT: std::fputs("EXPR: END SELECT ENCODING\n", _dump); return;
    case RT_EQ: std::fputs("EXPR: POP; POP; EQ; PUSH\n", _dump); return;
    case RT_NE: std::fputs("EXPR: POP; POP; NE; PUSH\n", _dump); return;
    case RT_LT: std::fputs("EXPR: POP; POP; LT; PUSH\n", _dump); return;
    case RT_LE: std::fputs("EXPR: POP; POP; LE; PUSH\n", _dump); return;
    case RT_GT: std::fputs("EXPR: POP; POP; GT; PUSH\n", _dump); return;
    case RT_GE: std::fputs("EXPR: POP; POP; GE; PUSH\n", _dump); return;
    case RT_UDIV: std::fputs("EXPR: POP; POP; UDIV; PUSH\n", _dump); return;
    case RT_UMOD: std::fputs("EXPR: POP; POP; UMOD; PUSH\n", _dump); return;
    case RT_USHR: std::fputs("EXPR: POP; POP; USHR; PUSH\n", _dump); return;
    case RT_UEQ: std::fputs("EXPR: POP; POP; UEQ; PUSH\n", _dump); return;
    case RT_UNE: std::fputs("EXPR: POP; POP; UNE; PUSH\n", _dump); return;
    case RT_ULT: std::fputs("EXPR: POP; POP; ULT; PUSH\n", _dump); return;
    case RT_ULE: std::fputs("EXPR: POP; POP; ULE; PUSH\n", _dump); return;
    case RT_UGT: std::fputs("EXPR: POP; POP; UGT; PUSH\n", _dump); return;
    case RT_UGE: std::fputs("EXPR: POP; POP; UGE; PUSH\n", _dump); return;
    case RT_WORD: std::fputs("EXPR: POP; WORD; PUSH\n", _dump); return;
    case RT_EMIT_8BIT_LOW: std::fputs("EXPR: POP: EMIT 8BIT LOW VALUE\n", _dump); return;
    case RT_PHASE: std::fputs("EXPR: POP; PHASE\n", _dump); return;
    case RT_DEPHASE: std::fputs("DEPHASE\n", _dump); return;
    case RT_ERROR: std::fprintf(_dump, "ERROR: %.*s\n", static_cast<int>(length), name); return;
    case RT_IF: std::fputs("EXPR: POP; IF\n", _dump); return;
    case RT_ELSE: std::fputs("EXPR: ELSE\n", _dump); return;
    case RT_END_IF: std::fputs("EXPR: END IF\n", _dump); return;
    case RT_VALUES_64: std::fputs("VALUES: 64 BITS\n", _dump); return;
    case RT_UDIV_64: std::fputs("EXPR: POP; POP; UDIV 64; PUSH\n", _dump); return;
    case RT_UMOD_64: std::fputs("EXPR: POP; POP; UMOD 64; PUSH\n", _dump); return;
    case RT_LSHR_64: std::fputs("EXPR: POP; POP; LSHR 64; PUSH\n", _dump); return;
    case RT_CPU_8080: std::fputs("CPU: Intel 8080 or Compatibles\n", _dump); return;
    case RT_CPU_8085: std::fputs("CPU: Intel 8085 or Compatibles\n", _dump); return;
    case RT_CPU_Z80: std::fputs("CPU: Zilog Z80 or Compatibles\n", _dump); return;
    case RT_CPU_8086: std::fputs("CPU: Intel 8086 or Compatibles\n", _dump); return;
    default:
      std::fprintf(_dump, "UNKNOWN TYPE: %i\n", type);
      dump_bytes(static_cast<const unsigned char*>(data), length);
      return;
  }
}

}  // namespace

// Records are gathered in _out_block and handed to the stream a block at a
// time; a block many times the stream's own buffer goes mostly straight to
// the file instead of through that buffer.
unsigned char _out_block[OUT_BLOCK];
size_t _out_used = 0;
bool _out_dumping = false;

// out_mark's place in _out_block (none: past any), and what the records
// before it that a flush has written placed.
static size_t _out_mark = SIZE_MAX;
static int32_t _out_mark_carried = 0;

// The bytes the records of _out_block from `from` on place, or -1. Within
// an open SELECT the group being written counts; after one, nothing is known.
static int32_t out_count_bytes(size_t from, int32_t count) {
  constexpr int SELECT_DEPTH = 8;
  int32_t at_select[SELECT_DEPTH];
  int depth = 0;
  for (size_t at = from; at + 6 <= _out_used && count >= 0;) {
    const unsigned char* rec = _out_block + at;
    size_t length = rec[1];
    int value = static_cast<int16_t>(rec[2] | rec[3] << 8);
    switch (rec[0]) {
      case RT_DATA: count += static_cast<int32_t>(length); break;
      case RT_RESERVE: count += value & 0xffff; break;
      case RT_EMIT_8BIT: case RT_EMIT_8BIT_RELATIVE: count += 1; break;
      case RT_EMIT_16BIT: case RT_EMIT_16BIT_RELOCATABLE: count += 2; break;
      case RT_EMIT_32BIT: count += 4; break;
      case RT_SELECT:
        if (depth == SELECT_DEPTH) return -1;
        at_select[depth++] = count;
        break;
      case RT_ALTERNATIVE:
        if (depth) count = at_select[depth - 1];
        break;
      case RT_END_SELECT: case RT_REPEAT: case RT_ORG: case RT_IF: case RT_ELSE: return -1;
      default: break;
    }
    at += 6 + length;
  }
  return count;
}

void out_mark() {
  _out_mark = _out_used;
  _out_mark_carried = 0;
}

int32_t out_bytes_since_mark() {
  if (_out_mark_carried < 0) return -1;
  return out_count_bytes(_out_mark == SIZE_MAX ? _out_used : _out_mark, _out_mark_carried);
}

static void out_flush() {
  if (_out_mark != SIZE_MAX) [[unlikely]] {
    _out_mark_carried = out_count_bytes(_out_mark, _out_mark_carried);
    _out_mark = 0;
  }
  if (_out_used && _out) std::fwrite(_out_block, 1, _out_used, _out);
  _out_used = 0;
}

static void out_put(const unsigned char* bytes, size_t n) {
  if (_out_used + n > OUT_BLOCK) out_flush();
  std::memcpy(_out_block + _out_used, bytes, n);
  _out_used += n;
}

void out_open(const char* obj_path, const char* dump_path) {
  if (!_out_file.open(obj_path)) error("can't create file: %s", obj_path);
  _out = _out_file.stream();
  _out_used = 0;
  _out_mark = SIZE_MAX;
  if (dump_path) {
    if (!_dump_file.open(dump_path)) error("can't create file: %s", dump_path);
    _dump = _dump_file.stream();
  }
  _out_dumping = _dump != nullptr || _syntax.word_values;
}

void outb(int value) {
  unsigned char b = static_cast<unsigned char>(value);
  out_put(&b, 1);
}

void outw(int value) {
  outb(value);
  outb(value >> 8);
}

static void write_record(int type, int value, int extra, const void* data, size_t length);

// A syntax of 16-bit values: every record that takes a value other than
// the byte fields, which the range checks (CHECK RANGE) and jumps read as
// the kit does, takes the value's low 16 bits; a byte field is EMIT 8BIT
// LOW. The records come here one by one in that syntax (out_open).
void out_record(int type, int value, int extra, const void* data, size_t length) {
  if (_syntax.word_values) {
    switch (type) {
      case RT_EMIT_8BIT: type = RT_EMIT_8BIT_LOW; break;
      case RT_EMIT_16BIT:
      case RT_EMIT_16BIT_RELOCATABLE:
      case RT_ORG:
      case RT_PHASE:
      case RT_REPEAT:
      case RT_IF:
      case RT_SET_CONST: write_record(RT_WORD, 0, 0, nullptr, 0); break;
      default: break;
    }
  }
  write_record(type, value, extra, data, length);
}

static void write_record(int type, int value, int extra, const void* data, size_t length) {
  length &= 0xff;  // the length field is one byte
  type &= 0xff;
  value = static_cast<int16_t>(value & 0xffff);
  extra &= 0xffff;
  // Written straight into the block buffer: no copy of the record first.
  if (_out_used + 6 + length > OUT_BLOCK) out_flush();
  unsigned char* rec = out_head(type, value, extra, length);
  // Most records carry no data or a byte or two: no call for those.
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (length > 8) std::memcpy(rec, bytes, length);
  else
    for (size_t i = 0; i < length; ++i) rec[i] = bytes[i];
  _out_used += 6 + length;
  if (_dump) dump_record(type, value, extra, data, length);
}

void out_constant(const char* name, size_t length, int32_t value) {
  if (value >= -32768 && value <= 32767) {
    out(RT_CONSTANT, value, 0, name, length);
    return;
  }
  auto u = static_cast<uint32_t>(value);
  out(RT_CONSTANT_32, static_cast<int>(u & 0xffff), static_cast<int>(u >> 16), name, length);
}

void out_push_value(int32_t value) {
  if (value >= -32768 && value <= 65535) {
    out(value < 0x7fff ? RT_PUSH_VALUE : RT_PUSH_UNSIGNED_VALUE, value & 0xffff, 0, nullptr, 0);
    return;
  }
  auto u = static_cast<uint32_t>(value);
  out(RT_PUSH_VALUE_32, static_cast<int>(u & 0xffff), static_cast<int>(u >> 16), nullptr, 0);
}

void out_close() {
  out_flush();
  _out = _dump = nullptr;
  _out_dumping = false;
  if (const char* path = outfile_commit_all()) error("can't write file: %s", path);
}

void out_release() {
  _out_used = 0;
  _out = _dump = nullptr;
  _out_dumping = false;
  _out_file.discard();
  _dump_file.discard();
}

}  // namespace krel::as

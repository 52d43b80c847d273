// Object file writer shared by all assemblers, with the optional dump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "records.h"

namespace krel::as {

void out_open(const char* obj_path, const char* dump_path);
// Writes one record, the whole way: to the block, and to the dump when
// there is one.
void out_record(int type, int value, int extra, const void* data, size_t length);
void outb(int value);
void outw(int value);
void out_close();

// The records not yet handed to the stream, and whether a dump is written
// or the syntax writes some records otherwise (then every record goes
// through out_record).
inline constexpr size_t OUT_BLOCK = size_t{1} << 19;
extern unsigned char _out_block[OUT_BLOCK];
extern size_t _out_used;
extern bool _out_dumping;

// Whether a record of length data bytes is stored inline: no dump, no more
// than 8 bytes, and room for them in the block.
inline bool out_inline(size_t length) { return !_out_dumping && length <= 8 && _out_used + 6 + 8 <= OUT_BLOCK; }

// Stores a record's six-byte head at the end of the block and returns where
// its data goes; the caller counts the record in.
inline unsigned char* out_head(int type, int value, int extra, size_t length) {
  unsigned char* rec = _out_block + _out_used;
  rec[0] = static_cast<unsigned char>(type);
  rec[1] = static_cast<unsigned char>(length);
  rec[2] = static_cast<unsigned char>(value);
  rec[3] = static_cast<unsigned char>(value >> 8);
  rec[4] = static_cast<unsigned char>(extra);
  rec[5] = static_cast<unsigned char>(extra >> 8);
  return rec + 6;
}

// Writes one record. The common one, a few bytes of data or none and no
// dump, is stored here with no call and no flush test of its own; the rest
// goes the whole way.
inline void out(int type, int value, int extra, const void* data, size_t length) {
  length &= 0xff;
  if (!out_inline(length)) {
    out_record(type, value, extra, data, length);
    return;
  }
  unsigned char* rec = out_head(type, value, extra, length);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) rec[i] = bytes[i];
  _out_used += 6 + length;
}

// The same for data that has 8 bytes readable from its start whatever its
// length (a Token's text): short data is copied in one move.
inline void out_padded(int type, int value, int extra, const void* data, size_t length) {
  length &= 0xff;
  if (!out_inline(length)) {
    out_record(type, value, extra, data, length);
    return;
  }
  unsigned char* rec = out_head(type, value, extra, length);
  std::memcpy(rec, data, 8);  // the block has room: what lies past length is written over next
  _out_used += 6 + length;
}

// Writes a one-byte DATA record: the common case of every encoder.
inline void out_byte(int byte) {
  unsigned char b = static_cast<unsigned char>(byte);
  out(RT_DATA, 0, 0, &b, 1);
}
// CONSTANT for a value that fits its signed 16 bits, else CONSTANT 32.
void out_constant(const char* name, size_t length, int32_t value);
// The push of a number: PUSH VALUE (-32768..32766), PUSH UNSIGNED VALUE
// (32767..65535), else PUSH VALUE 32.
void out_push_value(int32_t value);

// The bytes the records written since out_mark place: the start of a
// statement, for a `$` that means it. Counted only when asked for; -1 when
// the count depends on the linker (an encoding it selects, a repeat).
void out_mark();
int32_t out_bytes_since_mark();

// Closes the object and the dump file, for a host that assembles again in
// the same process (the programs themselves end instead).
void out_release();

}  // namespace krel::as

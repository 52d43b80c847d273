// The list of modules (ObjectFile) and the reading of their records.
// Every reading of a module starts again at its FILENAME record on disk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace krel::link {

// One record as read from a module: 6-byte head, up to 255 data bytes and a
// zero byte after them, so a name in the data is also a C text.
struct Record {
  uint8_t raw[262];

  int type() const { return raw[0]; }
  int length() const { return raw[1]; }
  int value16s() const { return static_cast<int16_t>(value16u()); }
  int value16u() const { return raw[2] | raw[3] << 8; }
  int extra() const { return raw[4] | raw[5] << 8; }
  const uint8_t* data() const { return raw + 6; }
  const char* text() const { return reinterpret_cast<const char*>(raw + 6); }
  // The name as a C text sees it: cut at its length or at a zero byte.
  std::string_view name() const {
    return {text(), strnlen(text(), static_cast<size_t>(length()))};
  }
};

struct ObjectFile {
  ObjectFile* next;
  std::FILE* file;       // the module's own handle on its input file
  int64_t start_pos;     // offset of the module's FILENAME record
  int64_t record_start;  // offset before the record last read
  int64_t record_end;    // offset after the record last read
  int64_t pos;           // offset of the next read
  bool used;             // reachable from the first module (filter pass)
  char name[1];          // module name, allocated with the entry
};

extern ObjectFile* _objs;
extern ObjectFile* _objs_last;
extern bool _multicpu;
extern int _cpu;

void obj_add(const char* path);
ObjectFile* obj_add_raw(const char* path, const char* name, int64_t start_pos);
bool obj_read_raw(ObjectFile* obj, Record* rec);
bool obj_read(ObjectFile* obj, Record* rec);
void obj_reset(ObjectFile* obj);
// Moves the module's reading to an offset saved from record_end.
void obj_seek(ObjectFile* obj, int64_t pos);
// Forgets every module and closes their handles (a fresh link in-process).
void obj_clear();

}  // namespace krel::link

// Module registration with the CPU check, and the decoding of a module's
// records into arrays, both reading through one shared read cache.
#include "objects.h"
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>
#include "choices.h"
#include "diag.h"
#include "libraries.h"
#include "records.h"

namespace krel::link {

ObjectFile* _objs = nullptr;
ObjectFile* _objs_last = nullptr;
bool _multicpu = false;
int _cpu = 0;
bool _objs_select = false;

// The longest record: its head and 255 data bytes.
constexpr size_t RECORD_MAX = RECORD_HEAD_SIZE + 255;
// Bytes that a decoder may read past a record at once (one fixed-size copy).
constexpr size_t COPY_SLACK = 16;

// Only one module is read at a time (the filter pass switches now and then),
// so one cache serves all of them; it keeps no per-module memory. After the
// bytes read there is room for the data of a record cut by the end of the
// file, which reads as zeros, and for the decoder's fixed-size copies.
namespace {
constexpr size_t CACHE_SIZE = 1 << 16;
uint8_t _cache[CACHE_SIZE + RECORD_MAX + COPY_SLACK];
}  // namespace

// Every registered module, also those the filter pass unlinks. Never
// destroyed, so the entries stay reachable until the process ends.
static std::vector<ObjectFile*>& objs_all() {
  static auto* all = new std::vector<ObjectFile*>;
  return *all;
}

// The temporary entry of the file that obj_add is reading; held here so that
// a fresh link can release it when an error ended the earlier one mid-file.
static ObjectFile* _scanning = nullptr;

static void scan_close() {
  if (!_scanning) return;
  if (_scanning->file) std::fclose(_scanning->file);
  std::free(_scanning);
  _scanning = nullptr;
}

// Copies up to n bytes at offset pos of the module's file; returns how many.
static size_t obj_fetch(ObjectFile* obj, int64_t pos, uint8_t* dst, size_t n) {
  if (fseeko(obj->file, pos, SEEK_SET) != 0) return 0;
  return std::fread(dst, 1, n, obj->file);
}

static ObjectFile* obj_alloc(const char* name) {
  size_t len = std::strlen(name);
  void* block = std::calloc(1, sizeof(ObjectFile) + len);
  if (!block) error("out of memory.");
  auto* obj = static_cast<ObjectFile*>(block);
  std::memcpy(obj->name, name, len + 1);
  return obj;
}

static std::FILE* obj_open(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  // The cache does the buffering; a stream buffer per module would only cost
  // memory when thousands of modules are open.
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

// The records of the module's file that the cache holds, from p up to
// stop: each of them lies whole there (a record cut by the end of the file
// with zeros in place of its missing data). At the end of the file (eof),
// a cut head ends the reading; else the next reading begins where the
// records from p on stopped.
struct Chunk {
  const uint8_t* p;
  const uint8_t* stop;
  bool eof;
};

static Chunk obj_fill(ObjectFile* obj, int64_t pos) {
  size_t len = 0;
  if (fseeko(obj->file, pos, SEEK_SET) == 0) len = std::fread(_cache, 1, CACHE_SIZE, obj->file);
  Chunk c{_cache, _cache, len < CACHE_SIZE};
  if (c.eof) {
    std::memset(_cache + len, 0, RECORD_MAX);
    if (len >= RECORD_HEAD_SIZE) c.stop = _cache + len - RECORD_HEAD_SIZE + 1;
  } else {
    c.stop = _cache + len - RECORD_MAX + 1;
  }
  return c;
}

// What registration does with each record type beyond counting it.
// Registration looks at the SCAN_OTHER ones; a SCAN_SELECT one makes the
// link keep encoding selections.
enum : uint8_t { SCAN_NAMED = 1, SCAN_OTHER = 2, SCAN_SELECT = 4 };

static constexpr auto SCAN_CLASS = [] {
  struct Table {
    uint8_t c[256] = {};
  } t;
  for (int type = 0; type < 256; type++)
    if (record_names_symbol(type)) t.c[type] = SCAN_NAMED;
  for (int type : {RT_FILENAME, RT_END_OF_FILE, RT_CPU_8080, RT_CPU_8085, RT_CPU_Z80, RT_CPU_8086})
    t.c[type] = SCAN_OTHER;
  for (int type = RT_SELECT; type < RT_SELECT + 16; type++) t.c[type] = SCAN_SELECT;
  return t;
}();

void obj_add(const char* path) {
  ObjectFile* tmp = _scanning = obj_alloc(path);
  tmp->file = obj_open(path);
  if (!tmp->file) error("can't open file: %s", path);
  uint8_t head[8];
  if (obj_fetch(tmp, 0, head, sizeof head) == sizeof head && lib_is_library(head, sizeof head)) {
    scan_close();
    lib_add(path);
    return;
  }
  // The reading goes across END OF FILE records to the physical end.
  // The module whose records are being counted for its decoding: the last
  // one begun, while no END OF FILE ended it. One that holds the next
  // module's FILENAME record counts itself when decoded. The counts gather
  // in locals and reach the module when it ends or the file does.
  ObjectFile* counting = nullptr;
  size_t records = 0, named = 0, bytes = 0;
  for (int64_t base = 0;;) {
    Chunk c = obj_fill(tmp, base);
    const uint8_t* rec = c.p;
    for (; rec < c.stop; rec += RECORD_HEAD_SIZE + size_t{rec[1]}) {
      size_t length = rec[1];
      uint8_t cls = SCAN_CLASS.c[rec[0]];
      if (cls == 0) [[likely]] {
        records++;
        bytes += length != 0 ? length + 2 : 0;
        continue;
      }
      if (cls == SCAN_OTHER) [[unlikely]] {
        int type = rec[0];
        if (type == RT_FILENAME || type == RT_END_OF_FILE) {
          if (counting) {
            counting->count_records = records;
            counting->count_named = named;
            counting->count_bytes = bytes;
          }
          records = named = bytes = 0;
          if (type == RT_END_OF_FILE) {
            counting = nullptr;
            continue;
          }
          // The name as a C text sees it: cut at its length or at a zero byte.
          const char* text = reinterpret_cast<const char*>(rec + RECORD_HEAD_SIZE);
          std::string name(text, strnlen(text, length));
          verbose("Add Object File: %s\n", name.c_str());
          if (counting) counting->counted = false;
          counting = obj_add_raw(path, name.c_str(), base + (rec - c.p));
          counting->counted = true;
        } else if (_cpu == 0) {
          _cpu = type;
        } else if (type != _cpu && !_multicpu) {
          error("mismatch cpu type at file: %s", path);
        }
      }
      records++;
      if (cls == SCAN_NAMED) named++;
      else if (length != 0) bytes += 2 + length;
    }
    if (c.eof) break;
    base += rec - c.p;
  }
  if (counting) {
    counting->count_records = records;
    counting->count_named = named;
    counting->count_bytes = bytes;
  }
  scan_close();
}

ObjectFile* obj_add_raw(const char* path, const char* name, int64_t start_pos) {
  ObjectFile* obj = obj_alloc(name);
  obj->file = obj_open(path);
  if (!obj->file) error("can't open file: %s", name);
  obj->start_pos = start_pos;
  obj->used = false;
  objs_all().push_back(obj);
  if (_objs_last) _objs_last->next = obj;
  if (!_objs) _objs = obj;
  _objs_last = obj;
  return obj;
}

// Serial of the module being decoded, so that names know their slot in it.
static uint32_t _decode_serial = 0;

// The arrays are allocated once at their final size, so a large module never
// holds two copies while growing: the scan of the file counted them, or a
// first reading does.
// The length of a name as a C text sees it: up to its first zero byte, at
// most length. Eight bytes at a time; the cache has room to read them past
// any record.
static inline size_t name_length(const uint8_t* p, size_t length) {
  for (size_t at = 0; at < length; at += 8) {
    uint64_t v;
    std::memcpy(&v, p + at, 8);
    // The lowest byte that is zero sets the lowest bit here.
    uint64_t zero = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
    if (zero) return std::min(length, at + static_cast<size_t>(std::countr_zero(zero)) / 8);
  }
  return length;
}

static void obj_decode(ObjectFile* obj) {
  size_t records = 0, named = 0, bytes = 0;
  if (obj->counted) {
    records = obj->count_records;
    named = obj->count_named;
    bytes = obj->count_bytes;
  } else {
    for (int64_t base = obj->start_pos;;) {
      Chunk c = obj_fill(obj, base);
      const uint8_t* head = c.p;
      bool end = false;
      for (; head < c.stop; head += RECORD_HEAD_SIZE + size_t{head[1]}) {
        uint8_t cls = SCAN_CLASS.c[head[0]];
        if (head[0] == RT_END_OF_FILE) {
          end = true;
          break;
        }
        records++;
        if (cls == SCAN_NAMED) named++;
        else if (head[1] != 0) bytes += 2 + size_t{head[1]};
      }
      if (end || c.eof) break;
      base += head - c.p;
    }
  }
  if (records > UINT32_MAX || bytes > UINT32_MAX) error("object file too large: %s", obj->name);

  auto* mod = new Module;
  mod->recs.allocate(records);
  mod->bytes.allocate(bytes, COPY_SLACK);
  mod->slot_names.reserve(named);
  consts_reserve(named);
  uint32_t serial = ++_decode_serial;
  size_t n = 0, used = 0;
  Rec* recs = mod->recs.data();
  uint8_t* out = mod->bytes.data();
  uint8_t classes = 0;
  size_t room = mod->bytes.size();
  auto decode = [&](const uint8_t* head) __attribute__((always_inline)) {
    uint8_t type = head[0], length = head[1];
    uint8_t cls = SCAN_CLASS.c[type];
    uint32_t arg;
    if (cls == SCAN_NAMED) {
      // A name is what a C text sees: cut at its length or at a zero byte.
      const char* text = reinterpret_cast<const char*>(head + RECORD_HEAD_SIZE);
      size_t len = name_length(head + RECORD_HEAD_SIZE, length);
      auto next = static_cast<uint32_t>(mod->slot_names.size());
      NameId name;
      arg = consts_intern_slot(serial, {text, len}, next, &name);
      if (arg == next) {
        mod->slot_names.push_back(name);
        if (name == NAME_ETEXT || name == NAME_EDATA || name == NAME_EBSS) mod->aliases = true;
      }
      if (type == RT_CONSTANT_32) [[unlikely]]
        mod->high_words.emplace_back(static_cast<uint32_t>(n), static_cast<uint16_t>(head[4] | head[5] << 8));
    } else if (length != 0) {
      arg = static_cast<uint32_t>(used);
      // The extra field and the data lie one after the other.
      size_t size = 2 + size_t{length};
      // Only a file that changed since it was counted holds more.
      if (used + size > room) [[unlikely]] {
        mod->bytes.grow(std::max(used + size, 2 * room), used, COPY_SLACK);
        out = mod->bytes.data();
        room = mod->bytes.size();
      }
      // Both the cache and the array have room for a fixed-size copy.
      if (size <= COPY_SLACK) std::memcpy(out + used, head + 4, COPY_SLACK);
      else std::memcpy(out + used, head + 4, size);
      used += size;
    } else {
      arg = static_cast<uint32_t>(head[4] | head[5] << 8);
    }
    classes |= cls;
    recs[n++] = Rec{type, length, static_cast<uint16_t>(head[2] | head[3] << 8), arg};
  };
  for (int64_t base = obj->start_pos; n < records;) {
    Chunk c = obj_fill(obj, base);
    const uint8_t* head = c.p;
    // A cache holds fewer records than it has bytes for record heads: when
    // more than that many are still to come, none of them can be the last.
    auto most = static_cast<size_t>(c.stop - head) / RECORD_HEAD_SIZE + 1;
    if (records - n > most) {
      for (; head < c.stop; head += RECORD_HEAD_SIZE + size_t{head[1]}) decode(head);
    } else {
      for (; head < c.stop && n < records; head += RECORD_HEAD_SIZE + size_t{head[1]}) decode(head);
    }
    if (c.eof) break;
    base += head - c.p;
  }
  if (classes & SCAN_SELECT) _objs_select = true;
  mod->recs.shrink(n);
  mod->bytes.shrink(used, COPY_SLACK);
  mod->slot_own.assign(mod->slot_names.size(), nullptr);
  // Entries made by name before the first reading (the linker's own symbols
  // of the first module) are known to their slots from the start.
  if (obj->own_entries != 0)
    consts_fill_own(obj, serial, mod->slot_names.data(), mod->slot_names.size(),
                    mod->slot_own.data());
  obj->mod = mod;
  std::fclose(obj->file);
  obj->file = nullptr;
}

Module& obj_module(ObjectFile* obj) {
  if (!obj->mod) obj_decode(obj);
  return *obj->mod;
}

void obj_clear() {
  scan_close();
  for (ObjectFile* obj : objs_all()) {
    if (obj->file) std::fclose(obj->file);
    delete obj->mod;
    std::free(obj);
  }
  objs_all().clear();
  _objs = _objs_last = nullptr;
  _multicpu = false;
  _cpu = 0;
  _objs_select = false;
  choices_clear();
}

}  // namespace krel::link

// Module registration with the CPU check, and the decoding of a module's
// records into arrays, both reading through one shared read cache.
#include "objects.h"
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

// Only one module is read at a time (the filter pass switches now and then),
// so one cache serves all of them; it keeps no per-module memory.
namespace {
struct ReadCache {
  const ObjectFile* owner = nullptr;
  int64_t base = 0;
  size_t len = 0;
  uint8_t buf[1 << 16];
};
ReadCache _cache;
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

static void cache_forget(const ObjectFile* obj) {
  if (_cache.owner == obj) _cache.owner = nullptr;
}

static void scan_close() {
  if (!_scanning) return;
  cache_forget(_scanning);
  if (_scanning->file) std::fclose(_scanning->file);
  std::free(_scanning);
  _scanning = nullptr;
}

// Copies up to n bytes at offset pos of the module's file; returns how many.
static size_t obj_fetch(ObjectFile* obj, int64_t pos, uint8_t* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    int64_t at = pos + static_cast<int64_t>(done);
    if (_cache.owner != obj || at < _cache.base ||
        at >= _cache.base + static_cast<int64_t>(_cache.len)) {
      if (fseeko(obj->file, at, SEEK_SET) != 0) break;
      _cache.owner = obj;
      _cache.base = at;
      _cache.len = std::fread(_cache.buf, 1, sizeof _cache.buf, obj->file);
      if (_cache.len == 0) break;
    }
    size_t off = static_cast<size_t>(at - _cache.base);
    size_t take = _cache.len - off;
    if (take > n - done) take = n - done;
    std::memcpy(dst + done, _cache.buf + off, take);
    done += take;
  }
  return done;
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

bool record_names_symbol(int type) {
  switch (type) {
    case RT_LABEL: case RT_CONSTANT: case RT_EXPORT: case RT_PUSH_CONST:
    case RT_PUSH_CONST_SEGMENT: case RT_SET_CONST:
      return true;
    default:
      return false;
  }
}

// The longest record: its head and 255 data bytes.
constexpr size_t RECORD_MAX = RECORD_HEAD_SIZE + 255;

// Points at the cached bytes of the module's file from pos on, refilling the
// cache when it holds less than a whole record there before the file's end;
// *avail tells how many follow.
static const uint8_t* obj_window(ObjectFile* obj, int64_t pos, size_t* avail) {
  int64_t end = _cache.base + static_cast<int64_t>(_cache.len);
  bool at_eof = _cache.len < sizeof _cache.buf;
  if (_cache.owner != obj || pos < _cache.base || pos > end ||
      (pos + static_cast<int64_t>(RECORD_MAX) > end && !at_eof)) {
    _cache.owner = nullptr;
    if (fseeko(obj->file, pos, SEEK_SET) != 0) {
      *avail = 0;
      return nullptr;
    }
    _cache.owner = obj;
    _cache.base = pos;
    _cache.len = std::fread(_cache.buf, 1, sizeof _cache.buf, obj->file);
    end = pos + static_cast<int64_t>(_cache.len);
  }
  *avail = static_cast<size_t>(end - pos);
  return _cache.buf + (pos - _cache.base);
}

// Reads one record at pos: *head points at its head and *data at its data
// (with zeros in place of data beyond the end of the file, then copied to
// buf). Returns false without a whole head.
static bool read_record_slow(ObjectFile* obj, int64_t pos, const uint8_t** head,
                             const uint8_t** data, uint8_t* buf) {
  size_t avail;
  const uint8_t* p = obj_window(obj, pos, &avail);
  if (avail < RECORD_HEAD_SIZE) return false;
  if (avail < RECORD_HEAD_SIZE + size_t{p[1]}) {
    std::memcpy(buf, p, avail);
    std::memset(buf + avail, 0, RECORD_MAX - avail);
    p = buf;
  }
  *head = p;
  *data = p + RECORD_HEAD_SIZE;
  return true;
}

// The same; a record that lies whole in the cache is read without a call.
static inline bool read_record(ObjectFile* obj, int64_t pos, const uint8_t** head,
                               const uint8_t** data, uint8_t* buf) {
  if (_cache.owner == obj && pos >= _cache.base) {
    auto off = static_cast<size_t>(pos - _cache.base);
    if (off + RECORD_HEAD_SIZE <= _cache.len) {
      const uint8_t* p = _cache.buf + off;
      if (off + RECORD_HEAD_SIZE + p[1] <= _cache.len) {
        *head = p;
        *data = p + RECORD_HEAD_SIZE;
        return true;
      }
    }
  }
  return read_record_slow(obj, pos, head, data, buf);
}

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
  const uint8_t *rec, *data;
  uint8_t buf[RECORD_MAX];
  // The module whose records are being counted for its decoding: the last
  // one begun, while no END OF FILE ended it. One that holds the next
  // module's FILENAME record counts itself when decoded.
  ObjectFile* counting = nullptr;
  for (int64_t pos = 0; read_record(tmp, pos, &rec, &data, buf); pos += RECORD_HEAD_SIZE + rec[1]) {
    int type = rec[0];
    if (type == RT_FILENAME) {
      // The name as a C text sees it: cut at its length or at a zero byte.
      const char* text = reinterpret_cast<const char*>(data);
      std::string name(text, strnlen(text, rec[1]));
      verbose("Add Object File: %s\n", name.c_str());
      if (counting) counting->counted = false;
      counting = obj_add_raw(path, name.c_str(), pos);
      counting->counted = true;
    } else if (type == RT_END_OF_FILE) {
      counting = nullptr;
      continue;
    }
    if (counting) {
      counting->count_records++;
      if (record_names_symbol(type)) counting->count_named++;
      else if (rec[1] != 0) counting->count_bytes += 2 + size_t{rec[1]};
    }
    if (type >= RT_CPU_8080 && type <= RT_CPU_8086) {
      if (_cpu == 0)
        _cpu = type;
      else if (type != _cpu && !_multicpu)
        error("mismatch cpu type at file: %s", path);
    }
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
static void obj_decode(ObjectFile* obj) {
  const uint8_t *head, *data;
  uint8_t buf[RECORD_MAX];
  size_t records = 0, named = 0, bytes = 0;
  if (obj->counted) {
    records = obj->count_records;
    named = obj->count_named;
    bytes = obj->count_bytes;
  }
  for (int64_t pos = obj->start_pos; !obj->counted && read_record(obj, pos, &head, &data, buf);
       pos += RECORD_HEAD_SIZE + head[1]) {
    if (head[0] == RT_END_OF_FILE) break;
    records++;
    if (record_names_symbol(head[0])) named++;
    else if (head[1] != 0) bytes += 2 + head[1];
  }
  if (records > UINT32_MAX || bytes > UINT32_MAX) error("object file too large: %s", obj->name);

  auto* mod = new Module;
  mod->recs.resize(records);
  mod->bytes.resize(bytes);
  mod->slot_names.reserve(named);
  consts_reserve(named);
  uint32_t serial = ++_decode_serial;
  size_t n = 0, used = 0;
  for (int64_t pos = obj->start_pos; n < records; pos += RECORD_HEAD_SIZE + head[1]) {
    if (!read_record(obj, pos, &head, &data, buf)) break;
    Rec r{head[0], head[1], static_cast<uint16_t>(head[2] | head[3] << 8), 0};
    if (record_names_symbol(r.type)) {
      // A name is what a C text sees: cut at its length or at a zero byte.
      const char* text = reinterpret_cast<const char*>(data);
      NameId name = consts_intern({text, strnlen(text, r.length)});
      auto next = static_cast<uint32_t>(mod->slot_names.size());
      r.arg = consts_slot(serial, name, next);
      if (r.arg == next) {
        mod->slot_names.push_back(name);
        if (name == NAME_ETEXT || name == NAME_EDATA || name == NAME_EBSS) mod->aliases = true;
      }
    } else if (r.length != 0) {
      r.arg = static_cast<uint32_t>(used);
      // Only a file that changed since it was counted holds more.
      if (used + 2 + r.length > mod->bytes.size()) mod->bytes.resize(used + 2 + r.length);
      uint8_t* dst = mod->bytes.data() + used;
      dst[0] = head[4];
      dst[1] = head[5];
      std::memcpy(dst + 2, data, r.length);
      used += 2 + size_t{r.length};
    } else {
      r.arg = static_cast<uint32_t>(head[4] | head[5] << 8);
    }
    if ((r.type & 0xF0) == RT_SELECT) _objs_select = true;
    mod->recs[n++] = r;
  }
  mod->recs.resize(n);
  mod->bytes.resize(used);
  mod->slot_own.assign(mod->slot_names.size(), nullptr);
  // Entries made by name before the first reading (the linker's own symbols
  // of the first module) are known to their slots from the start.
  if (obj->own_entries != 0)
    for (size_t i = 0; i < mod->slot_names.size(); i++)
      mod->slot_own[i] = consts_own_existing(obj, mod->slot_names[i]);
  obj->mod = mod;
  cache_forget(obj);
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
  _cache.owner = nullptr;
  _objs = _objs_last = nullptr;
  _multicpu = false;
  _cpu = 0;
  _objs_select = false;
  choices_clear();
}

}  // namespace krel::link

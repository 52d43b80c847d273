// Module registration with the CPU check, and record reading for the
// interpreter and the filter pass through one shared read cache.
#include "objects.h"
#include <cstdlib>
#include <vector>
#include "diag.h"
#include "libraries.h"
#include "records.h"

namespace krel::link {

ObjectFile* _objs = nullptr;
ObjectFile* _objs_last = nullptr;
bool _multicpu = false;
int _cpu = 0;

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
  Record rec;
  while (obj_read_raw(tmp, &rec)) {
    int type = rec.type();
    if (type == RT_FILENAME) {
      verbose("Add Object File: %s\n", rec.text());
      obj_add_raw(path, rec.text(), tmp->record_start);
    } else if (type >= RT_CPU_8080 && type <= RT_CPU_8086) {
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
  obj->pos = start_pos;
  obj->used = false;
  objs_all().push_back(obj);
  if (_objs_last) _objs_last->next = obj;
  if (!_objs) _objs = obj;
  _objs_last = obj;
  return obj;
}

bool obj_read_raw(ObjectFile* obj, Record* rec) {
  obj->record_start = obj->record_end = obj->pos;
  std::memset(rec->raw, 0, sizeof rec->raw);
  if (obj_fetch(obj, obj->pos, rec->raw, 6) < 6) return false;
  size_t got = 0;
  if (rec->raw[1] != 0) got = obj_fetch(obj, obj->pos + 6, rec->raw + 6, rec->raw[1]);
  obj->pos += 6 + static_cast<int64_t>(got);
  obj->record_end = obj->pos;
  return true;
}

bool obj_read(ObjectFile* obj, Record* rec) {
  if (!obj_read_raw(obj, rec)) return false;
  if (rec->type() == RT_END_OF_FILE) {
    obj->pos = obj->record_start;
    return false;
  }
  return true;
}

void obj_reset(ObjectFile* obj) { obj->pos = obj->start_pos; }

void obj_seek(ObjectFile* obj, int64_t pos) { obj->pos = pos; }

void obj_clear() {
  scan_close();
  for (ObjectFile* obj : objs_all()) {
    std::fclose(obj->file);
    std::free(obj);
  }
  objs_all().clear();
  _cache.owner = nullptr;
  _objs = _objs_last = nullptr;
  _multicpu = false;
  _cpu = 0;
}

}  // namespace krel::link

// Symbol table with the design's list order, indexed by name so that no
// lookup walks the list: one index of own entries, one of the newest globals.
#include "symbols.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>
#include "diag.h"
#include "objects.h"
#include "outfile.h"

namespace krel::link {

Symbol* _consts = nullptr;

namespace {

struct OwnKey {
  const ObjectFile* owner;
  std::string_view name;
  bool operator==(const OwnKey&) const = default;
};
struct OwnKeyHash {
  size_t operator()(const OwnKey& k) const {
    return std::hash<std::string_view>{}(k.name) ^
           (std::hash<const void*>{}(k.owner) * 0x9e3779b97f4a7c15ull);
  }
};

// Keys point into the entries' names, which never move or die.
std::unordered_map<OwnKey, Symbol*, OwnKeyHash> _own;
// Per name, the global entry nearest the head of the list (largest seq).
std::unordered_map<std::string_view, Symbol*> _newest_global;
// Entries whose changed flag is set, so a reset touches only those.
std::vector<Symbol*> _changed;
std::vector<Symbol*> _all;  // creation order, oldest first
uint64_t _seq = 0;

}  // namespace

static Symbol* consts_own(const ObjectFile* obj, std::string_view name) {
  auto it = _own.find(OwnKey{obj, name});
  return it == _own.end() ? nullptr : it->second;
}

static void mark_changed(Symbol* sym) {
  if (!sym->changed) {
    sym->changed = true;
    _changed.push_back(sym);
  }
}

static void note_global(Symbol* sym) {
  sym->global = true;
  Symbol*& newest = _newest_global[std::string_view(sym->name)];
  if (!newest || newest->seq < sym->seq) newest = sym;
}

static Symbol* consts_new(ObjectFile* obj, std::string_view name) {
  auto* sym = static_cast<Symbol*>(std::calloc(1, sizeof(Symbol) + name.size()));
  if (!sym) error("out of memory.");
  std::memcpy(sym->name, name.data(), name.size());
  sym->owner = obj;
  sym->seq = ++_seq;
  sym->next = _consts;
  _consts = sym;
  _all.push_back(sym);
  _own.emplace(OwnKey{obj, std::string_view(sym->name, name.size())}, sym);
  mark_changed(sym);
  return sym;
}

Symbol* consts_find(const ObjectFile* obj, std::string_view name) {
  if (Symbol* own = consts_own(obj, name)) return own;
  auto it = _newest_global.find(name);
  return it == _newest_global.end() ? nullptr : it->second;
}

bool consts_exists(const ObjectFile* obj, std::string_view name) {
  return consts_find(obj, name) != nullptr;
}

bool consts_is_offset(const ObjectFile* obj, std::string_view name) {
  Symbol* sym = consts_find(obj, name);
  return sym && sym->offset;
}

ObjectFile* consts_get_obj(const ObjectFile* obj, std::string_view name) {
  Symbol* sym = consts_find(obj, name);
  return sym ? sym->owner : nullptr;
}

int32_t consts_get(const ObjectFile* obj, std::string_view name) {
  Symbol* sym = consts_find(obj, name);
  return sym ? sym->value : 0;
}

Symbol* consts_set(ObjectFile* obj, std::string_view name, int32_t value) {
  Symbol* sym = consts_own(obj, name);
  if (!sym) {
    sym = consts_new(obj, name);
  } else if (sym->value != value) {
    mark_changed(sym);
  }
  sym->value = value;
  return sym;
}

Symbol* consts_set_offset(ObjectFile* obj, std::string_view name) {
  Symbol* sym = consts_own(obj, name);
  if (!sym) sym = consts_new(obj, name);
  sym->offset = true;
  return sym;
}

Symbol* consts_set_global(ObjectFile* obj, std::string_view name) {
  Symbol* sym = consts_own(obj, name);
  if (!sym) sym = consts_new(obj, name);
  if (!sym->global) note_global(sym);
  return sym;
}

void consts_reset_changed() {
  for (Symbol* sym : _changed) sym->changed = false;
  _changed.clear();
}

bool consts_is_changed() { return !_changed.empty(); }

void consts_print(const char* path) {
  if (!path) return;
  // Committed with the image when the link ends well.
  static OutFile file;
  if (!file.open(path)) error("can't open symbol file: %s", path);
  std::FILE* f = file.stream();
  for (int pass = 0; pass < 2; pass++) {
    bool want_global = pass == 0;
    for (Symbol* sym = _consts; sym; sym = sym->next) {
      if (sym->global != want_global || !sym->owner->used) continue;
      std::fprintf(f, "$%04X %s [%s %s %s]\n", static_cast<uint32_t>(sym->value), sym->name,
                   want_global ? "GLOBAL" : "LOCAL", sym->offset ? "LABEL" : "CONST",
                   sym->owner->name);
    }
  }
  if (!file.close()) error("can't write file: %s", path);
}

void consts_clear() {
  _own.clear();
  _newest_global.clear();
  _changed.clear();
  for (Symbol* sym : _all) std::free(sym);
  _all.clear();
  _consts = nullptr;
  _seq = 0;
}

}  // namespace krel::link

// Symbol table with the design's list order. Names are interned once; every
// name knows its newest global and its entries, every module its own entry
// per slot, so a lookup of a run is two array reads and no hashing.
#include "symbols.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>
#include "diag.h"
#include "name_index.h"
#include "objects.h"
#include "outfile.h"

namespace krel::link {

namespace {

// A growing array in fixed blocks: entries never move, and growing never
// copies, so the peak memory of a large link stays what it holds.
template <typename T>
class Chunked {
 public:
  static constexpr uint32_t SHIFT = 12;
  T& operator[](uint32_t i) { return blocks_[i >> SHIFT][i & MASK]; }
  uint32_t size() const { return size_; }
  T& push(const T& v) {
    if ((size_ & MASK) == 0) [[unlikely]] add_block();
    size_++;
    T& slot = *next_++;
    slot = v;
    return slot;
  }
  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
    next_ = nullptr;
  }

 private:
  static constexpr uint32_t MASK = (uint32_t{1} << SHIFT) - 1;
  // Out of line, so that a push that needs no block is a few instructions.
  [[gnu::noinline]] void add_block() {
    blocks_.emplace_back(new T[size_t{1} << SHIFT]);
    next_ = blocks_.back().get();
  }
  std::vector<std::unique_ptr<T[]>> blocks_;
  T* next_ = nullptr;  // where the next entry goes, in the last block
  uint32_t size_ = 0;
};

struct NameInfo {
  uint32_t text;           // block and offset of the NUL-terminated text
  uint32_t newest_global;  // seq of the global entry nearest the list head
  uint32_t entries;        // seq of the newest entry of this name
  uint32_t memo_module;    // serial of the module that last took a slot ...
  uint32_t memo_slot;      // ... and that slot
};

constexpr uint32_t TEXT_BLOCK = 1 << 16;
// Before each text its name's number (4 bytes) and its length (1 byte), so
// the index, which points at texts, finds a name with one read of memory.
constexpr uint32_t TEXT_HEAD = 5;

struct Table {
  Chunked<Symbol> symbols;  // by seq, oldest first
  Chunked<NameInfo> names;
  std::vector<std::unique_ptr<char[]>> text_blocks;
  uint32_t text_used = TEXT_BLOCK;  // in the last block
  ZeroedArray<uint32_t> index;      // open addressing: a name's text, 0 empty
  uint32_t run = 1;                 // changes are marked with this number
  bool changed = false;
  uint64_t mutations = 0;
};

// Never destroyed, so entries stay valid until the process ends. Made on
// first use (a plain pointer, so the test inlines into every caller).
Table* _table = nullptr;

inline Table& table() {
  if (!_table) [[unlikely]] _table = new Table;
  return *_table;
}

const char* const FIXED_TEXTS[FIXED_NAMES] = {
    "__text_start__", "__data_start__", "__bss_start__", "__text_end__", "__data_end__",
    "__bss_end__",    "__text_size__",  "__data_size__", "__bss_size__", "_end",
    "_etext",         "_edata",         "_ebss"};

// Whether the n bytes at a and b are the same.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n > 8) return std::memcmp(a, b, n) == 0;
  if (n == 0) return true;
  return load_le(reinterpret_cast<const unsigned char*>(a), n) ==
         load_le(reinterpret_cast<const unsigned char*>(b), n);
}

const char* text_of(const Table& t, uint32_t text) {
  return t.text_blocks[text >> 16].get() + (text & 0xffff);
}

// Grows the index to at least twice `names` slots, or else to twice its size.
void index_grow(Table& t, size_t names = 0) {
  size_t size = t.index.empty() ? 1024 : t.index.size() * 2;
  while (size < names * 2) size *= 2;
  ZeroedArray<uint32_t> bigger;
  if (!bigger.allocate(size)) error("out of memory.");
  size_t mask = bigger.size() - 1;
  for (uint32_t text : t.index) {
    if (text == 0) continue;
    const char* p = text_of(t, text);
    size_t at = hash_name({p, static_cast<uint8_t>(p[-1])}) & mask;
    while (bigger[at] != 0) at = (at + 1) & mask;
    bigger[at] = text;
  }
  t.index.swap(bigger);
}

// Finds the name's number; adds the name when add is set, else gives none.
[[gnu::always_inline]] inline bool intern(std::string_view name, bool add, NameId* out) {
  Table& t = table();
  if (t.index.empty()) [[unlikely]] index_grow(t);
  // Names are cut to their length byte, so a block always has room for one.
  if (name.size() > 255) [[unlikely]] name = name.substr(0, 255);
  const uint32_t* index = t.index.data();
  size_t mask = t.index.size() - 1;
  size_t at = hash_name(name) & mask;
  for (uint32_t text; (text = index[at]) != 0; at = (at + 1) & mask) {
    const char* p = text_of(t, text);
    if (static_cast<uint8_t>(p[-1]) == name.size() && same_bytes(p, name.data(), name.size())) {
      std::memcpy(out, p - TEXT_HEAD, sizeof *out);
      return true;
    }
  }
  if (!add) return false;
  if (t.text_used + TEXT_HEAD + name.size() + 1 > TEXT_BLOCK) {
    t.text_blocks.emplace_back(new char[TEXT_BLOCK]);
    t.text_used = 0;
  }
  NameId id = t.names.size();
  char* dst = t.text_blocks.back().get() + t.text_used;
  std::memcpy(dst, &id, sizeof id);
  dst[4] = static_cast<char>(name.size());
  t.text_used += TEXT_HEAD;
  // Never zero: a text follows its head.
  uint32_t text = static_cast<uint32_t>((t.text_blocks.size() - 1) << 16) | t.text_used;
  dst += TEXT_HEAD;
  std::memcpy(dst, name.data(), name.size());
  dst[name.size()] = 0;
  t.text_used += static_cast<uint32_t>(name.size() + 1);
  t.names.push({text, NO_SYMBOL, NO_SYMBOL, 0, 0});
  t.index[at] = text;
  if (static_cast<size_t>(t.names.size()) * 2 > t.index.size()) index_grow(t);
  *out = id;
  return true;
}

void table_init() {
  Table& t = table();
  if (t.names.size() != 0) return;
  NameId id;
  for (const char* text : FIXED_TEXTS) intern(text, true, &id);
}

void mark_changed(Symbol* sym) {
  Table& t = table();
  sym->changed_at = t.run;
  t.changed = true;
  t.mutations++;
}

Symbol* own_entry(const ObjectFile* obj, NameId name) {
  Table& t = table();
  for (uint32_t seq = t.names[name].entries; seq != NO_SYMBOL;) {
    Symbol& sym = t.symbols[seq];
    if (sym.owner == obj) return &sym;
    seq = sym.name_next;
  }
  return nullptr;
}

// A new own entry, at the head of the list; the module's slot of the name,
// if it has one, learns of it.
Symbol* consts_new(ObjectFile* obj, NameId name, uint32_t slot) {
  Table& t = table();
  NameInfo& n = t.names[name];
  Symbol& sym = t.symbols.push({0, t.symbols.size(), name, n.entries, 0, false, false, 0, obj});
  n.entries = sym.seq;
  mark_changed(&sym);
  if (obj) obj->own_entries++;
  if (Module* mod = obj ? obj->mod : nullptr) {
    if (slot == NO_SYMBOL)
      for (uint32_t i = 0; i < mod->slot_names.size(); i++)
        if (mod->slot_names[i] == name) slot = i;
    if (slot != NO_SYMBOL) mod->slot_own[slot] = &sym;
  }
  return &sym;
}

}  // namespace

NameId consts_intern(std::string_view name) {
  table_init();
  NameId id;
  intern(name, true, &id);
  return id;
}

void consts_reserve(size_t more) {
  table_init();
  Table& t = table();
  size_t names = size_t{t.names.size()} + more;
  if (names * 2 > t.index.size()) index_grow(t, names);
}

uint32_t consts_intern_slot(uint32_t module_serial, std::string_view name, uint32_t next_slot,
                            NameId* id) {
  intern(name, true, id);
  NameInfo& n = table().names[*id];
  if (n.memo_module != module_serial) {
    n.memo_module = module_serial;
    n.memo_slot = next_slot;
  }
  return n.memo_slot;
}

void consts_fill_own(const ObjectFile* obj, uint32_t module_serial, const NameId* names,
                     size_t count, Symbol** own) {
  Table& t = table();
  // Fewer entries than slots (the first module, when only the linker's own
  // names have entries): each entry of the module finds its name's slot,
  // which the decoding just noted.
  if (t.symbols.size() < count) {
    for (uint32_t seq = 0; seq < t.symbols.size(); seq++) {
      Symbol& sym = t.symbols[seq];
      if (sym.owner != obj) continue;
      const NameInfo& n = t.names[sym.name];
      if (n.memo_module == module_serial) own[n.memo_slot] = &sym;
    }
    return;
  }
  for (size_t i = 0; i < count; i++) {
    Symbol* found = nullptr;
    for (uint32_t seq = t.names[names[i]].entries; seq != NO_SYMBOL;) {
      Symbol& sym = t.symbols[seq];
      if (sym.owner == obj) {
        found = &sym;
        break;
      }
      seq = sym.name_next;
    }
    own[i] = found;
  }
}

const char* consts_name(NameId name) {
  Table& t = table();
  return text_of(t, t.names[name].text);
}

Symbol* consts_find_slot(const ObjectFile* obj, uint32_t slot) {
  const Module* mod = obj->mod;
  if (Symbol* own = mod->slot_own[slot]) return own;
  Table& t = table();
  uint32_t g = t.names[mod->slot_names[slot]].newest_global;
  return g == NO_SYMBOL ? nullptr : &t.symbols[g];
}

Symbol* consts_own_slot(ObjectFile* obj, uint32_t slot) {
  Module* mod = obj->mod;
  if (Symbol* own = mod->slot_own[slot]) return own;
  return consts_new(obj, mod->slot_names[slot], slot);
}

Symbol* consts_find_id(const ObjectFile* obj, NameId name) {
  if (Symbol* own = own_entry(obj, name)) return own;
  Table& t = table();
  uint32_t g = t.names[name].newest_global;
  return g == NO_SYMBOL ? nullptr : &t.symbols[g];
}

Symbol* consts_own_id(ObjectFile* obj, NameId name) {
  if (Symbol* own = own_entry(obj, name)) return own;
  return consts_new(obj, name, NO_SYMBOL);
}

void consts_mark_changed(Symbol* sym) { mark_changed(sym); }

void consts_mark_flag() { table().mutations++; }

uint64_t consts_mutations() { return table().mutations; }

void consts_make_global(Symbol* sym) {
  if (sym->global) return;
  sym->global = true;
  table().mutations++;
  uint32_t& newest = table().names[sym->name].newest_global;
  if (newest == NO_SYMBOL || newest < sym->seq) newest = sym->seq;
}

Symbol* consts_find(const ObjectFile* obj, std::string_view name) {
  table_init();
  NameId id;
  if (!intern(name, false, &id)) return nullptr;
  return consts_find_id(obj, id);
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
  Symbol* sym = consts_own_id(obj, consts_intern(name));
  consts_store(sym, value);
  return sym;
}

Symbol* consts_set_offset(ObjectFile* obj, std::string_view name) {
  Symbol* sym = consts_own_id(obj, consts_intern(name));
  consts_make_offset(sym);
  return sym;
}

Symbol* consts_set_global(ObjectFile* obj, std::string_view name) {
  Symbol* sym = consts_own_id(obj, consts_intern(name));
  consts_make_global(sym);
  return sym;
}

void consts_reset_changed() {
  Table& t = table();
  t.run++;
  t.changed = false;
}

bool consts_is_changed() { return table().changed; }

void consts_print(const char* path) {
  if (!path) return;
  // Committed with the image when the link ends well.
  static OutFile file;
  if (!file.open(path)) error("can't open symbol file: %s", path);
  std::FILE* f = file.stream();
  Table& t = table();
  for (int pass = 0; pass < 2; pass++) {
    bool want_global = pass == 0;
    for (uint32_t seq = t.symbols.size(); seq-- > 0;) {
      const Symbol& sym = t.symbols[seq];
      if (sym.global != want_global || !sym.owner->used) continue;
      std::fprintf(f, "$%04X %s [%s %s %s]\n", static_cast<uint32_t>(sym.value),
                   consts_name(sym.name), want_global ? "GLOBAL" : "LOCAL",
                   sym.offset ? "LABEL" : "CONST", sym.owner->name);
    }
  }
  if (!file.close()) error("can't write file: %s", path);
}

void consts_list(std::vector<const Symbol*>* out) {
  Table& t = table();
  out->clear();
  out->reserve(t.symbols.size());
  for (uint32_t seq = t.symbols.size(); seq-- > 0;) out->push_back(&t.symbols[seq]);
}

void consts_clear() {
  Table& t = table();
  t.symbols.clear();
  t.names.clear();
  t.text_blocks.clear();
  t.text_used = TEXT_BLOCK;
  t.index.clear();
  t.run = 1;
  t.changed = false;
  table_init();
}

}  // namespace krel::link

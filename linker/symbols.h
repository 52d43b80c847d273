// The linker's symbol table: labels and constants of all modules, seen from
// one module (its own entry first, then the newest global), and the symbol file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace krel::link {

struct ObjectFile;

// Every name the link meets is interned once; records and the linker's own
// symbols then refer to it by number, so no run hashes a string.
using NameId = uint32_t;

// Names the linker itself uses, interned first so their numbers are fixed.
enum FixedName : NameId {
  NAME_TEXT_START, NAME_DATA_START, NAME_BSS_START,
  NAME_TEXT_END, NAME_DATA_END, NAME_BSS_END,
  NAME_TEXT_SIZE, NAME_DATA_SIZE, NAME_BSS_SIZE,
  NAME_END, NAME_ETEXT, NAME_EDATA, NAME_EBSS,
  FIXED_NAMES
};

struct Symbol {
  int32_t value;
  uint32_t seq;        // creation order: larger is newer
  NameId name;
  uint32_t name_next;  // next older entry of the same name (its seq), or NO_SYMBOL
  uint32_t changed_at; // the run in which the value last changed
  bool global;         // visible to every module
  bool offset;         // a label: its value is a position in a section
  uint16_t section;    // a label's section (its record type number)
  ObjectFile* owner;
};

inline constexpr uint32_t NO_SYMBOL = UINT32_MAX;

NameId consts_intern(std::string_view name);
// Makes room for up to `more` new names at once, so that the index does not
// grow name by name while a large module is decoded.
void consts_reserve(size_t more);
const char* consts_name(NameId name);  // NUL-terminated
inline const char* consts_name(const Symbol* sym) { return consts_name(sym->name); }

// For the decoder: interns the name and gives its slot in the module being
// decoded (one at a time, told apart by serial): the slot it got before, or
// next_slot when it is new there.
uint32_t consts_intern_slot(uint32_t module_serial, std::string_view name, uint32_t next_slot,
                            NameId* id);
// For each of the count names of the module just decoded, its own entry if
// it has one (own starts as none).
void consts_fill_own(const ObjectFile* obj, uint32_t module_serial, const NameId* names,
                     size_t count, Symbol** own);

// The lookup rule through a module's slot: no hashing.
Symbol* consts_find_slot(const ObjectFile* obj, uint32_t slot);
// The module's own entry of the slot's name, created if needed.
Symbol* consts_own_slot(ObjectFile* obj, uint32_t slot);
// The same by name number, for the linker-defined names.
Symbol* consts_find_id(const ObjectFile* obj, NameId name);
Symbol* consts_own_id(ObjectFile* obj, NameId name);
// Marks a change to the entry's value (the changed rule).
void consts_mark_changed(Symbol* sym);
// Counts a flag set on the entry.
void consts_mark_flag();
// Stores a value with the changed rule.
inline void consts_store(Symbol* sym, int32_t value) {
  if (sym->value != value) consts_mark_changed(sym);
  sym->value = value;
}
void consts_make_global(Symbol* sym);
inline void consts_make_offset(Symbol* sym) {
  if (sym->offset) return;
  sym->offset = true;
  consts_mark_flag();
}
// Counts every change to the table that a reading of the records could see:
// entries made, values changed, flags set.
uint64_t consts_mutations();

// The entry that a lookup from the module finds, or none.
Symbol* consts_find(const ObjectFile* obj, std::string_view name);
bool consts_exists(const ObjectFile* obj, std::string_view name);
bool consts_is_offset(const ObjectFile* obj, std::string_view name);
ObjectFile* consts_get_obj(const ObjectFile* obj, std::string_view name);
int32_t consts_get(const ObjectFile* obj, std::string_view name);
Symbol* consts_set(ObjectFile* obj, std::string_view name, int32_t value);
Symbol* consts_set_offset(ObjectFile* obj, std::string_view name);
Symbol* consts_set_global(ObjectFile* obj, std::string_view name);
void consts_reset_changed();
bool consts_is_changed();
void consts_print(const char* path);
// Every entry, newest first (the order of the symbol file's groups).
void consts_list(std::vector<const Symbol*>* out);
// Forgets every symbol and name (a fresh link in-process).
void consts_clear();

}  // namespace krel::link

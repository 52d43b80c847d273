// The linker's symbol table: labels and constants of all modules, seen from
// one module (its own entry first, then the newest global), and the symbol file.
#pragma once
#include <cstdint>
#include <string_view>

namespace krel::link {

struct ObjectFile;

struct Symbol {
  bool global;        // visible to every module
  bool offset;        // a label: its value is a position in a section
  int32_t value;
  Symbol* next;       // next older entry
  bool changed;       // created, or given another value, since the last reset
  ObjectFile* owner;
  uint64_t seq;       // creation order: larger is newer
  char name[1];       // allocated with the entry
};

extern Symbol* _consts;  // newest entry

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
// Forgets every symbol (a fresh link in-process).
void consts_clear();

}  // namespace krel::link

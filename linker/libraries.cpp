// Library input: the index tells which module defines which global name, so
// the modules that the program reaches are found before the first pass and
// the others are never read.
#include "libraries.h"
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "diag.h"
#include "library.h"
#include "objects.h"
#include "records.h"

namespace krel::link {

namespace {

struct Library {
  std::string path;
  std::FILE* file = nullptr;
  ObjectFile* after = nullptr;  // the module registered before it, or none
  std::vector<LibraryModule> modules;
};

std::vector<std::unique_ptr<Library>>& libraries() {
  static auto* all = new std::vector<std::unique_ptr<Library>>;
  return *all;
}

// One module of the link as the command line gives it: a registered module
// or a module of a library, with what it defines and what it names.
struct Node {
  ObjectFile* obj = nullptr;
  Library* lib = nullptr;
  const LibraryModule* mod = nullptr;
  bool scanned = false;
  bool reached = false;
  std::unordered_set<std::string> defines;  // names the module owns
  std::vector<std::string> names;           // names its records look up
  std::vector<std::string> exports;         // names of its EXPORT records
};

// The records that make a name the module's own, and those whose name the
// filter pass looks up (PUSH CONST SEGMENT names a symbol as PUSH CONST does).
bool defines_name(int type) {
  return type == RT_LABEL || type == RT_CONSTANT || type == RT_CONSTANT_32 || type == RT_EXPORT ||
         type == RT_SET_CONST;
}
bool looks_up_name(int type) {
  return type == RT_PUSH_CONST || type == RT_PUSH_CONST_SEGMENT || type == RT_SET_CONST;
}

void note_record(Node& n, int type, std::string_view name) {
  if (defines_name(type)) n.defines.emplace(name);
  if (looks_up_name(type)) n.names.emplace_back(name);
  if (type == RT_EXPORT) n.exports.emplace_back(name);
}

void scan_object(Node& n) {
  const Module& mod = obj_module(n.obj);
  for (const Rec& rec : mod.recs)
    if (record_names_symbol(rec.type))
      note_record(n, rec.type, consts_name(mod.slot_names[rec.arg]));
}

// Reads a library module's stream, checks it against its index entry, and
// notes its names.
void scan_member(Node& n) {
  const LibraryModule& m = *n.mod;
  std::vector<uint8_t> bytes(m.size);
  if (fseeko(n.lib->file, m.offset, SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), n.lib->file) != bytes.size() ||
      !library_check_module(m, bytes.data()))
    error("damaged library: %s", n.lib->path.c_str());
  for (size_t at = 0; at < bytes.size(); at += RECORD_HEAD_SIZE + bytes[at + 1])
    note_record(n, bytes[at], library_record_name(bytes.data() + at + RECORD_HEAD_SIZE, bytes[at + 1]));
}

}  // namespace

bool lib_is_library(const uint8_t* head, size_t size) { return library_is_head(head, size); }

void lib_add(const char* path) {
  auto lib = std::make_unique<Library>();
  lib->path = path;
  lib->file = std::fopen(path, "rb");
  if (!lib->file) error("can't open file: %s", path);
  Library* l = lib.get();
  libraries().push_back(std::move(lib));
  l->after = _objs_last;

  uint8_t head[LIBRARY_HEAD_SIZE];
  uint32_t count = 0, index_size = 0, index_crc = 0;
  int64_t file_size = -1;
  if (fseeko(l->file, 0, SEEK_END) == 0) file_size = ftello(l->file);
  bool ok = file_size >= 0 && fseeko(l->file, 0, SEEK_SET) == 0 &&
            std::fread(head, 1, sizeof head, l->file) == sizeof head &&
            library_read_head(head, static_cast<uint64_t>(file_size), count, index_size, index_crc);
  if (ok) {
    std::vector<uint8_t> index(index_size);
    ok = std::fread(index.data(), 1, index.size(), l->file) == index.size() &&
         library_read_index(index.data(), index_size, count, index_crc,
                            static_cast<uint64_t>(file_size), l->modules);
  }
  if (!ok) error("damaged library: %s", path);
  verbose("Add Library File: %s\n", path);
  for (const LibraryModule& m : l->modules) {
    for (uint8_t type : m.cpus) {
      if (_cpu == 0)
        _cpu = type;
      else if (type != _cpu && !_multicpu)
        error("mismatch cpu type at file: %s", path);
    }
  }
}

void lib_select() {
  auto& libs = libraries();
  if (libs.empty()) return;

  // Every module in link order: a library's modules stand where the
  // library stood among the registered modules.
  std::vector<Node> nodes;
  auto add_libs_after = [&](ObjectFile* after) {
    for (auto& lib : libs)
      if (lib->after == after)
        for (const LibraryModule& m : lib->modules) {
          Node& n = nodes.emplace_back();
          n.lib = lib.get();
          n.mod = &m;
        }
  };
  add_libs_after(nullptr);
  for (ObjectFile* obj = _objs; obj; obj = obj->next) {
    nodes.emplace_back().obj = obj;
    add_libs_after(obj);
  }

  // The owner of a global name, as the symbol table will see it: the last
  // module in link order that exports it.
  std::unordered_map<std::string, size_t> owner;
  for (size_t i = 0; i < nodes.size(); i++) {
    Node& n = nodes[i];
    if (n.obj) {
      scan_object(n);
      n.scanned = true;
      for (const std::string& g : n.exports) owner[g] = i;
    } else {
      for (const std::string& g : n.mod->globals) owner[g] = i;
    }
  }

  // Depth first from the first module, like the filter pass; library
  // modules are read only here, when reached.
  std::vector<size_t> open;
  if (!nodes.empty()) {
    nodes[0].reached = true;
    open.push_back(0);
  }
  while (!open.empty()) {
    Node& n = nodes[open.back()];
    open.pop_back();
    if (!n.scanned) scan_member(n);
    n.scanned = true;
    for (const std::string& name : n.names) {
      if (n.defines.count(name)) continue;
      auto it = owner.find(name);
      if (it == owner.end() || nodes[it->second].reached) continue;
      nodes[it->second].reached = true;
      open.push_back(it->second);
    }
  }

  // The new module list: registered modules as before, reached library
  // modules at their places.
  ObjectFile* prev = nullptr;
  _objs = nullptr;
  for (Node& n : nodes) {
    ObjectFile* obj = n.obj;
    if (!obj) {
      if (!n.reached) continue;
      verbose("Add Library Module: %s [%s]\n", n.mod->name.c_str(), n.lib->path.c_str());
      obj = obj_add_raw(n.lib->path.c_str(), n.mod->name.c_str(), n.mod->offset);
    }
    obj->next = nullptr;
    if (prev) prev->next = obj;
    else _objs = obj;
    prev = obj;
  }
  _objs_last = prev;
  lib_clear();
}

void lib_clear() {
  for (auto& lib : libraries())
    if (lib->file) std::fclose(lib->file);
  libraries().clear();
}

}  // namespace krel::link

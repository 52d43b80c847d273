// Map writer: plain text, one thing per line, from the sections and symbols
// after the output pass and the module ranges that it counted.
#include "linkmap.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "diag.h"
#include "objects.h"
#include "outfile.h"
#include "sections.h"
#include "symbols.h"

namespace krel::link {

namespace {

struct Range {
  int64_t start = 0, end = 0;
  bool seen = false;
};

struct Map {
  OutFile file;
  bool wanted = false;
  std::vector<const ObjectFile*> modules;                          // link order
  std::unordered_map<const ObjectFile*, std::array<Range, 3>> ranges;  // text, data, bss
};

Map& the_map() {
  static Map* m = new Map;
  return *m;
}

}  // namespace

void map_open(const char* path) {
  Map& m = the_map();
  if (!m.file.open(path)) error("can't create file: %s", path);
  m.wanted = true;
}

bool map_wanted() { return the_map().wanted; }

void map_modules(const ObjectFile* first) {
  Map& m = the_map();
  m.modules.clear();
  for (const ObjectFile* obj = first; obj; obj = obj->next) m.modules.push_back(obj);
}

void map_range(const ObjectFile* obj, int target_id, int64_t start, int64_t end) {
  int k = target_id - SECTION_TEXT_ID;
  if (k < 0 || k > 2) return;
  Range& r = the_map().ranges[obj][k];
  r = {start, end, true};
}

void map_write() {
  Map& m = the_map();
  if (!m.wanted) return;
  std::FILE* f = m.file.stream();
  auto hex = [](int64_t v) { return static_cast<unsigned long long>(static_cast<uint64_t>(v)); };
  std::fputs("Sections:\n", f);
  for (const char* name : {"text", "data", "bss"}) {
    const Section* s = section_find(name);
    std::fprintf(f, "  %-5s start %04llX  end %04llX  size %04llX\n", name, hex(s->start),
                 hex(s->position), hex(s->size));
  }
  // The sections that modules named, by their names (after the '/' that
  // keeps them apart from the built-in ones), in the order of the table.
  for (int i = SECTIONS_BUILT_IN; i < _sections_next; i++) {
    const Section* s = _sections[i];
    std::fprintf(f, "  %-5s start %04llX  end %04llX  size %04llX%s\n", s->name + 1, hex(s->start),
                 hex(s->position), hex(s->size), s->nobits ? "  nobits" : "");
  }
  std::fputs("\nModules:\n", f);
  static const char* const kinds[3] = {"text", "data", "bss"};
  for (const ObjectFile* obj : m.modules) {
    if (!obj->used) {
      std::fprintf(f, "  %s  removed by the filter pass\n", obj->name);
      continue;
    }
    std::fprintf(f, "  %s", obj->name);
    auto it = m.ranges.find(obj);
    for (int k = 0; k < 3; k++) {
      Range r = it == m.ranges.end() ? Range{} : it->second[k];
      std::fprintf(f, "  %s %04llX-%04llX", kinds[k], hex(r.start), hex(r.end));
    }
    std::fputc('\n', f);
  }
  std::fputs("\nSymbols:\n", f);
  std::vector<const Symbol*> syms;
  consts_list(&syms);
  syms.erase(std::remove_if(syms.begin(), syms.end(), [](const Symbol* s) { return !s->owner->used; }),
             syms.end());
  std::stable_sort(syms.begin(), syms.end(), [](const Symbol* a, const Symbol* b) {
    return static_cast<uint32_t>(a->value) < static_cast<uint32_t>(b->value);
  });
  for (const Symbol* s : syms)
    std::fprintf(f, "  $%04X %s [%s %s %s]\n", static_cast<uint32_t>(s->value), consts_name(s),
                 s->global ? "GLOBAL" : "LOCAL", s->offset ? "LABEL" : "CONST", s->owner->name);
  if (!m.file.close()) error("can't write file: %s", m.file.path());
}

void map_clear() {
  Map& m = the_map();
  m.file.discard();
  m.wanted = false;
  m.ranges.clear();
  m.modules.clear();
}

}  // namespace krel::link

// Section table operations: creation in placement order, lookup by name,
// the reset at the start of every run and the default alignment.
#include "sections.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include "diag.h"

namespace krel::link {

Section* _sections[SECTIONS_MAX];
int _sections_next = 0;
Section* _section_first = nullptr;
int _sections_align = 16;
int64_t _sections_default_align = 0;
uint64_t _sections_layout = 0;

Section* section_new(const char* name, const char* after, int id) {
  if (_sections_next >= SECTIONS_MAX) error("section list overflow.");
  Section* pred = _section_first;
  if (after) {
    pred = section_find(after);
    if (!pred) error("section not found: %s", after);
  }
  size_t len = std::strlen(name);
  auto* sec = static_cast<Section*>(std::calloc(1, sizeof(Section) + len));
  if (!sec) error("out of memory.");
  sec->align = _sections_align;
  sec->default_align = _sections_default_align;
  if (pred) {
    sec->next = pred->next;
    pred->next = sec;
  } else {
    _section_first = sec;
  }
  sec->id = id;
  sec->nobits = id == SECTION_BSS_ID;
  std::memcpy(sec->name, name, len + 1);
  _sections[_sections_next++] = sec;
  _sections_layout++;
  return sec;
}

Section* section_find(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < _sections_next; i++)
    if (std::strcmp(_sections[i]->name, name) == 0) return _sections[i];
  return nullptr;
}

Section* section_named(const char* name, size_t length, bool nobits) {
  std::string text(name, strnlen(name, length));
  // The built-in sections are not named here: a name is a section of its own.
  for (int i = SECTIONS_BUILT_IN; i < _sections_next; i++) {
    Section* sec = _sections[i];
    if (text != sec->name + 1) continue;
    if (sec->nobits != nobits) error("section type differs: %s", sec->name + 1);
    return sec;
  }
  if (text.empty()) error("section name expected.");
  // Named sections are kept apart from the built-in names by a leading '/'.
  Section* sec = section_new(("/" + text).c_str() , nullptr, SECTION_TEXT_ID + _sections_next);
  sec->nobits = nobits;
  return sec;
}

static int64_t _sections_met = 0;

void section_met(Section* sec) {
  if (sec->met) return;
  sec->met = ++_sections_met;
  // Only the placement of stated sections goes by the order first met.
  if (_sections_next > SECTIONS_BUILT_IN || _sections_default_align != 0) _sections_layout++;
}

Section* section_first() { return _section_first; }

void section_reset_sizes() {
  for (int i = 0; i < _sections_next; i++) {
    _sections[i]->size = 0;
    _sections[i]->position = _sections[i]->start;
    _sections[i]->org_seen = false;
    _sections[i]->in_region = false;
  }
}

void section_set_default_align(int align) {
  if (align < 0) error("invalid default align: %i", align);
  _sections_align = align;
  for (int i = 0; i < _sections_next; i++) _sections[i]->align = align;
}

void section_clear() {
  for (int i = 0; i < _sections_next; i++) std::free(_sections[i]);
  _sections_next = 0;
  _section_first = nullptr;
  _sections_align = 16;
  _sections_met = 0;
  _sections_default_align = 0;
}

}  // namespace krel::link

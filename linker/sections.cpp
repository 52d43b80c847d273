// Section table operations: creation in placement order, lookup by name,
// the reset at the start of every run and the default alignment.
#include "sections.h"
#include <cstdlib>
#include <cstring>
#include "diag.h"

namespace krel::link {

Section* _sections[SECTIONS_MAX];
int _sections_next = 0;
Section* _section_first = nullptr;
int _sections_align = 16;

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
  if (pred) {
    sec->next = pred->next;
    pred->next = sec;
  } else {
    _section_first = sec;
  }
  sec->id = id;
  std::memcpy(sec->name, name, len + 1);
  _sections[_sections_next++] = sec;
  return sec;
}

Section* section_find(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < _sections_next; i++)
    if (std::strcmp(_sections[i]->name, name) == 0) return _sections[i];
  return nullptr;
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
}

}  // namespace krel::link

// The section table: text, data, bss and reloc with their starts, counted
// positions and sizes; the output format decides where each one starts.
#pragma once
#include <cstddef>
#include <cstdint>

namespace krel::link {

struct Section {
  int64_t fixed_start;  // start from the command line; 0 means none
  int64_t start;        // start placed for the current run
  int64_t position;     // start plus the bytes counted so far in this run
  int64_t size;         // bytes counted in this run
  int64_t align;        // alignment of the start
  // The largest alignment a module's SECTION ALIGN asked for, 0 for none;
  // when there is one it takes the default's place.
  int64_t stated_align;
  // The alignment that a module's SECTION ALIGN gave every section as its
  // default (used when none is stated), 0 for none.
  int64_t default_align;
  bool origin_stated;   // an ORIGIN record gave the origin (text only)
  bool nobits;          // holds no contents (bss and the named ones so made)
  // Where a module placed it (SECTION START, SECTION VSTART, SECTION
  // FOLLOWS): kept from reading to reading.
  bool has_load;
  int64_t load_at;      // start= : where it lies in the image
  bool has_vstart;
  int64_t vstart;       // vstart= : the address its labels count from
  char follows[258];    // the name of the section it follows, "" for none
  int64_t load;         // where the placement put it in the image
  int64_t last_size;    // its size after the run before
  int64_t met;          // when a reading first made it current, 0: never
  int32_t id;           // the section's record type number (16..19)
  bool entered;         // the current section at some point of this target's reading
  // The start that the first module's first ORG of the section asks for,
  // kept from reading to reading; has_origin tells whether there is one.
  bool has_origin;
  int64_t origin;
  bool org_seen;   // an ORG of the section was met in this reading
  // In a reservation region (an ORG whose region writes nothing): the
  // position the image has reached, where the section goes on after it.
  bool in_region;
  int64_t resume;
  Section* next;        // placement order
  char name[1];         // allocated with the entry
};

inline constexpr int SECTIONS_MAX = 512;
inline constexpr int SECTION_TEXT_ID = 16;
inline constexpr int SECTION_DATA_ID = 17;
inline constexpr int SECTION_BSS_ID = 18;
inline constexpr int SECTION_RELOC_ID = 19;
// The sections that every link has, before the named ones.
inline constexpr int SECTIONS_BUILT_IN = 4;

extern Section* _sections[SECTIONS_MAX];
extern int _sections_next;
extern Section* _section_first;
extern int _sections_align;
// The largest default alignment of every section that a module gave, which
// sections opened later take too; 0 for none.
extern int64_t _sections_default_align;
// Counts the changes that the readings make to what places the sections
// (a section opened or first met, an alignment raised, the origin given):
// a run that made one is followed by another, placed anew.
extern uint64_t _sections_layout;

Section* section_new(const char* name, const char* after, int id);
Section* section_find(const char* name);
// The section of a record type number (a target), or null.
inline Section* section_of_id(int id) {
  int i = id - SECTION_TEXT_ID;
  return i >= 0 && i < _sections_next ? _sections[i] : nullptr;
}
// The section that a SECTION NAMED record names, opened when first met;
// one named already stops when its kind differs.
Section* section_named(const char* name, size_t length, bool nobits);
// Notes the first time a reading makes the section current.
void section_met(Section* sec);
Section* section_first();
void section_reset_sizes();
void section_set_default_align(int align);
// The alignment of the section's start: the stated one, else a module's
// default, else the linker's.
inline int64_t section_align(const Section* sec) {
  return sec->stated_align ? sec->stated_align : sec->default_align ? sec->default_align : sec->align;
}
// Forgets every section (a fresh link in-process).
void section_clear();

}  // namespace krel::link

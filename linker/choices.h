// Encoding selections: the group each SELECT of a module takes, kept from
// run to run. Groups only ever grow, so the settling always ends.
#pragma once
#include <cstdint>
#include <vector>

namespace krel::link {

struct ObjectFile;

// The selections of one module, by the order in which its readings meet them.
struct Choices {
  std::vector<uint8_t> taken;   // the group each selection takes in this run
  std::vector<uint8_t> wanted;  // the group each one asked for in this run
};

// Selections one module may make in one reading; bounds the memory a module
// of repeated selections can take.
inline constexpr int64_t SELECTS_PER_MODULE_MAX = int64_t{1} << 22;

extern int _choices_grown;  // selections that took a longer group, whole link

// The module's selections (made on first use).
Choices& choices_of(const ObjectFile* obj);
// Selection number `index` of the module asks for `group`; returns the group
// it takes in this run.
int choices_select(Choices& c, int64_t index, int group);
// The same for a selection settled as nasm's passes settle it: its first
// reading in a run takes `group`, and later readings in that run keep it.
int choices_decide(Choices& c, int64_t index, int group);
// At the start of every run: no selection has asked for anything yet.
void choices_begin_run();
// After a run whose symbols all kept their values: each selection takes the
// group it asked for when that is longer. Returns whether any did.
bool choices_grow();
// Forgets every module's selections (a fresh link in-process).
void choices_clear();

}  // namespace krel::link

// Pass loop with the settling limit, the per-target module loop with the
// linker-defined symbols, and the filter that drops unreferenced modules.
#include "passes.h"
#include <vector>
#include "choices.h"
#include "diag.h"
#include "format.h"
#include "image.h"
#include "interp.h"
#include "listing.h"
#include "linkmap.h"
#include "objects.h"
#include "records.h"
#include "sections.h"
#include "symbols.h"

namespace krel::link {

int _settle_runs = 0;

namespace {

// The last section target that was interpreted outside the output pass, so
// that a target whose reading could not come out otherwise is not read
// again: the readings depend only on the module list, the starts of the
// sections they enter and the symbol table, and they write nothing before
// the output pass. A section that no record made current keeps its start as
// its position and counts nothing.
struct LastTarget {
  bool valid = false;
  uint64_t mutations;               // the symbol table's, when it began
  std::vector<int64_t> starts;      // every section's start then
  std::vector<uint8_t> entered;     // whether the reading entered it
  std::vector<int64_t> positions;   // every section's position after it
  std::vector<int64_t> sizes;       // and its size
  int64_t records;                  // records it interpreted
  uint64_t run;                     // the run it was read in
  Section* curr_section;
  const char* filename;
  int line, column;
};

LastTarget _last;

// Counts the runs of the link. Within one run the encoding selections keep
// their groups, and a reading only raises what they ask for to the most
// that its records ask: a reading repeated in the same run asks nothing new.
uint64_t _run_serial = 0;

// Whether a target beginning now would read as t did: the same symbol table,
// the same starts of the sections (of those it entered, when only_entered),
// and room for its records within the link's bound.
bool snapshot_matches(const LastTarget& t, bool only_entered) {
  if (consts_mutations() != t.mutations) return false;
  if (static_cast<int>(t.starts.size()) != _sections_next) return false;
  for (int i = 0; i < _sections_next; i++)
    if (_sections[i]->start != t.starts[i] && (!only_entered || t.entered[i])) return false;
  return _records_linked + t.records <= _records_link_limit;
}

// Takes over the results of t; its records still count towards the bound.
void snapshot_restore(const LastTarget& t) {
  _records_linked += t.records;
  _records_interpreted = t.records;
  for (int i = 0; i < _sections_next; i++) {
    Section* sec = _sections[i];
    sec->entered = t.entered[i];
    sec->position = t.entered[i] ? t.positions[i] : sec->start;
    sec->size = t.entered[i] ? t.sizes[i] : 0;
  }
  _curr_section = t.curr_section;
  _filename = t.filename;
  _line = t.line;
  _column = t.column;
}

// Records the results of the target that has just been read.
void snapshot_take(LastTarget& t, uint64_t mutations, std::vector<int64_t>&& starts) {
  t.mutations = mutations;
  t.starts = std::move(starts);
  t.entered.resize(static_cast<size_t>(_sections_next));
  t.positions.resize(static_cast<size_t>(_sections_next));
  t.sizes.resize(static_cast<size_t>(_sections_next));
  for (int i = 0; i < _sections_next; i++) {
    t.entered[i] = _sections[i]->entered;
    t.positions[i] = _sections[i]->position;
    t.sizes[i] = _sections[i]->size;
  }
  t.records = _records_interpreted;
  t.run = _run_serial;
  t.curr_section = _curr_section;
  t.filename = _filename;
  t.line = _line;
  t.column = _column;
}

// Whether the target would read as the last one did; then its results are
// taken over, and its records still count towards the link's bound.
bool repeat_last(int pass) {
  if (!_last.valid || pass == PASS_OUTPUT) return false;
  if (_objs_select && _last.run != _run_serial) return false;
  if (!snapshot_matches(_last, true)) return false;
  snapshot_restore(_last);
  return true;
}

void remember_last(uint64_t mutations, std::vector<int64_t>&& starts) {
  _last.valid = true;
  snapshot_take(_last, mutations, std::move(starts));
}

// The output pass's text target, with what it gathered for the data and bss
// targets. When it changed nothing in the symbol table, a target that begins
// with that table and the same section starts reads exactly as it did, and
// only the bytes it writes differ: those of data were gathered, and bss has
// none unless a record wrote to it (then bss is read, for its message).
struct Captured : LastTarget {
  std::vector<uint8_t> data;
};

Captured _captured;

bool may_capture() { return !_objs_select && !_listing && !map_wanted(); }

// Takes the data or bss target over from the text target when it would read
// as that one did; its records still count towards the link's bound.
bool replay_captured(int target_id) {
  const Captured& c = _captured;
  if (!c.valid || !may_capture()) return false;
  if (target_id != SECTION_DATA_ID && target_id != SECTION_BSS_ID) return false;
  if (target_id == SECTION_BSS_ID && _capture_bss_written) return false;
  if (!snapshot_matches(c, false)) return false;
  if (target_id == SECTION_DATA_ID && !c.data.empty())
    out(c.data.data(), static_cast<int>(c.data.size()));
  snapshot_restore(c);
  return true;
}

}  // namespace

void process_forget_last() {
  _last.valid = false;
  _captured.valid = false;
  _capture_data = nullptr;
}

void process(int pass) {
  // A new link, or a module list that the filter pass is about to change.
  if (pass <= 1) process_forget_last();
  _curr_section = section_find("text");
  int runs = 0;
  for (;;) {
    consts_reset_changed();
    choices_begin_run();
    uint64_t layout = _sections_layout;
    _run_serial++;
    if (pass == 1) {
      if (map_wanted()) map_modules(_objs);
      process_filter(_objs);
      process_remove_filtered(_objs);
    } else {
      format_process(pass);
    }
    runs++;
    if (pass == 2) _settle_runs = runs;
    if (runs > SETTLE_RUNS_MAX) error("fail to process files, labels keep changing.");
    // Encodings grow only after a run in which no symbol moved: then every
    // value the selections saw was that of one layout, and none grows for a
    // stale one. A growth moves labels, so another run follows.
    // What this run learnt of the sections' places counts from the next.
    bool changed = consts_is_changed() || _sections_layout != layout;
    if (pass == 2 && !changed) changed = choices_grow();
    if (pass != 2 || !changed) break;
  }
}

int64_t process_objs(int pass, int target_id) {
  static const NameId starts[] = {NAME_TEXT_START, NAME_DATA_START, NAME_BSS_START};
  static const NameId ends[] = {NAME_TEXT_END, NAME_DATA_END, NAME_BSS_END};
  static const NameId sizes[] = {NAME_TEXT_SIZE, NAME_DATA_SIZE, NAME_BSS_SIZE};
  static const NameId others[] = {NAME_END, NAME_ETEXT, NAME_EDATA, NAME_EBSS};
  for (NameId n : starts) consts_make_global(consts_own_id(_objs, n));
  for (NameId n : starts) consts_make_offset(consts_own_id(_objs, n));
  for (NameId n : ends) consts_make_global(consts_own_id(_objs, n));
  for (NameId n : ends) consts_make_offset(consts_own_id(_objs, n));
  for (NameId n : sizes) consts_make_global(consts_own_id(_objs, n));
  for (NameId n : others) consts_make_global(consts_own_id(_objs, n));
  for (NameId n : others) consts_make_offset(consts_own_id(_objs, n));

  Section* sec = section_of_id(target_id);

  if (repeat_last(pass)) return sec->position;
  if (pass == PASS_OUTPUT && replay_captured(target_id)) return sec->position;
  uint64_t mutations = consts_mutations();
  std::vector<int64_t> begun;
  for (int i = 0; i < _sections_next; i++) begun.push_back(_sections[i]->start);

  bool capturing = pass == PASS_OUTPUT && target_id == SECTION_TEXT_ID && may_capture();
  if (capturing) {
    _captured.valid = false;
    _captured.data.clear();
    _capture_data = &_captured.data;
    _capture_full = false;
    _capture_bss_written = false;
  }
  section_reset_sizes();
  for (int i = 0; i < _sections_next; i++) _sections[i]->entered = false;
  _records_interpreted = 0;
  bool ranges = pass == PASS_OUTPUT && map_wanted();
  for (ObjectFile* obj = _objs; obj; obj = obj->next) {
    int64_t start = sec->position;
    process_obj(pass, target_id, obj);
    if (ranges) map_range(obj, target_id, start, sec->position);
  }
  if (pass != PASS_OUTPUT) remember_last(mutations, std::move(begun));
  if (capturing) {
    _capture_data = nullptr;
    Captured& c = _captured;
    c.valid = !_capture_full && consts_mutations() == mutations;
    snapshot_take(c, mutations, std::move(begun));
  }
  return sec->position;
}

// Depth first as a recursion would go, but on an explicit stack so that a
// long chain of modules cannot exhaust the call stack.
void process_filter(ObjectFile* first) {
  if (!first) return;
  struct Open {
    ObjectFile* obj;
    size_t next;  // index of the record to read next
  };
  std::vector<Open> open;
  first->used = true;
  // A lone module can refer to no other one.
  if (!first->next) return;
  open.push_back({first, 0});
  while (!open.empty()) {
    Open& top = open.back();
    ObjectFile* obj = top.obj;
    const Module& mod = obj_module(obj);
    if (top.next == mod.recs.size()) {
      open.pop_back();
      continue;
    }
    const Rec& rec = mod.recs[top.next++];
    if (rec.type != RT_PUSH_CONST && rec.type != RT_PUSH_CONST_SEGMENT && rec.type != RT_SET_CONST)
      continue;
    Symbol* sym = consts_find_slot(obj, rec.arg);
    ObjectFile* owner = sym ? sym->owner : nullptr;
    if (!owner || owner == obj) continue;
    verbose("Reference: %s [%s -> %s]\n", consts_name(mod.slot_names[rec.arg]), obj->name,
            owner->name);
    if (!owner->used) {
      owner->used = true;
      open.push_back({owner, 0});
    }
  }
}

void process_remove_filtered(ObjectFile* first) {
  if (!first) return;
  ObjectFile* prev = first;
  for (ObjectFile* obj = first->next; obj; obj = obj->next) {
    if (obj->used) {
      prev = obj;
      continue;
    }
    verbose("Remove unused Object File: %s\n", obj->name);
    prev->next = obj->next;
  }
}

}  // namespace krel::link

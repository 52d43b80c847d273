// Pass loop with the settling limit, the per-target module loop with the
// linker-defined symbols, and the filter that drops unreferenced modules.
#include "passes.h"
#include <vector>
#include "choices.h"
#include "diag.h"
#include "format.h"
#include "interp.h"
#include "linkmap.h"
#include "objects.h"
#include "records.h"
#include "sections.h"
#include "symbols.h"

namespace krel::link {

int _settle_runs = 0;

void process(int pass) {
  _curr_section = section_find("text");
  int runs = 0;
  for (;;) {
    consts_reset_changed();
    choices_begin_run();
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
    bool changed = consts_is_changed();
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
  for (NameId n : starts) consts_own_id(_objs, n)->offset = true;
  for (NameId n : ends) consts_make_global(consts_own_id(_objs, n));
  for (NameId n : ends) consts_own_id(_objs, n)->offset = true;
  for (NameId n : sizes) consts_make_global(consts_own_id(_objs, n));
  for (NameId n : others) consts_make_global(consts_own_id(_objs, n));
  for (NameId n : others) consts_own_id(_objs, n)->offset = true;

  const char* target = "text";
  if (target_id == SECTION_DATA_ID) target = "data";
  else if (target_id == SECTION_BSS_ID) target = "bss";
  else if (target_id == SECTION_RELOC_ID) target = "reloc";
  Section* sec = section_find(target);

  section_reset_sizes();
  _records_interpreted = 0;
  bool ranges = pass == PASS_OUTPUT && map_wanted();
  for (ObjectFile* obj = _objs; obj; obj = obj->next) {
    int64_t start = sec->position;
    process_obj(pass, target_id, obj);
    if (ranges) map_range(obj, target_id, start, sec->position);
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

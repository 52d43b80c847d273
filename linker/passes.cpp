// Pass loop with the settling limit, the per-target module loop with the
// linker-defined symbols, and the filter that drops unreferenced modules.
#include "passes.h"
#include <vector>
#include "diag.h"
#include "format.h"
#include "interp.h"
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
    if (pass == 1) {
      process_filter(_objs);
      process_remove_filtered(_objs);
    } else {
      format_process(pass);
    }
    runs++;
    if (pass == 2) _settle_runs = runs;
    if (runs > SETTLE_RUNS_MAX) error("fail to process files, labels keep changing.");
    if (pass != 2 || !consts_is_changed()) break;
  }
}

int64_t process_objs(int pass, int target_id) {
  static const char* const starts[] = {"__text_start__", "__data_start__", "__bss_start__"};
  static const char* const ends[] = {"__text_end__", "__data_end__", "__bss_end__"};
  static const char* const sizes[] = {"__text_size__", "__data_size__", "__bss_size__"};
  static const char* const others[] = {"_end", "_etext", "_edata", "_ebss"};
  for (const char* n : starts) consts_set_global(_objs, n);
  for (const char* n : starts) consts_set_offset(_objs, n);
  for (const char* n : ends) consts_set_global(_objs, n);
  for (const char* n : ends) consts_set_offset(_objs, n);
  for (const char* n : sizes) consts_set_global(_objs, n);
  for (const char* n : others) consts_set_global(_objs, n);
  for (const char* n : others) consts_set_offset(_objs, n);

  const char* target = "text";
  if (target_id == SECTION_DATA_ID) target = "data";
  else if (target_id == SECTION_BSS_ID) target = "bss";
  else if (target_id == SECTION_RELOC_ID) target = "reloc";
  Section* sec = section_find(target);

  section_reset_sizes();
  _records_interpreted = 0;
  for (ObjectFile* obj = _objs; obj; obj = obj->next) process_obj(pass, target_id, obj);
  return sec->position;
}

// Depth first as a recursion would go, but on an explicit stack so that a
// long chain of modules cannot exhaust the call stack.
void process_filter(ObjectFile* first) {
  if (!first) return;
  std::vector<ObjectFile*> open;
  obj_reset(first);
  first->used = true;
  open.push_back(first);
  Record rec;
  while (!open.empty()) {
    ObjectFile* obj = open.back();
    if (!obj_read(obj, &rec)) {
      open.pop_back();
      continue;
    }
    if (rec.type() != RT_PUSH_CONST && rec.type() != RT_PUSH_CONST_SEGMENT && rec.type() != RT_SET_CONST)
      continue;
    ObjectFile* owner = consts_get_obj(obj, rec.name());
    if (!owner || owner == obj) continue;
    verbose("Reference: %s [%s -> %s]\n", rec.text(), obj->name, owner->name);
    if (!owner->used) {
      obj_reset(owner);
      owner->used = true;
      open.push_back(owner);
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

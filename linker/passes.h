// The link passes: first evaluation, filter, settling, final evaluation and
// output; the module loop that the output format runs per section target.
#pragma once
#include <cstdint>

namespace krel::link {

struct ObjectFile;

inline constexpr int SETTLE_RUNS_MAX = 1000;

extern int _settle_runs;  // runs made by the settling pass

void process(int pass);
int64_t process_objs(int pass, int target_id);
void process_filter(ObjectFile* first);
// Forgets the last section target read (a fresh link, a new module list).
void process_forget_last();
void process_remove_filtered(ObjectFile* first);

}  // namespace krel::link

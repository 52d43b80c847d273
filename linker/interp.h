// The record interpreter: runs one module's records once, counting positions,
// defining symbols, evaluating the expression stack and emitting bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace krel::link {

struct ObjectFile;
struct Section;

inline constexpr int STACK_SIZE = 128;
inline constexpr int PASS_OUTPUT = 4;
// REPEAT blocks open at once in one module reading.
inline constexpr int REPEAT_DEPTH_MAX = 64;
// Encoding selections open at once in one module reading.
inline constexpr int SELECT_DEPTH_MAX = 64;
// Records that one section target of one run may interpret, counted over all
// modules. Nested repeat counts multiply; this keeps their work to about a
// second, while a 200,000-line program needs about a million.
inline constexpr int64_t RECORDS_PER_TARGET_MAX = int64_t{1} << 25;
// Records that a whole link may interpret, over all passes, runs and targets:
// repeat counts that keep changing would otherwise cost up to 1000 settling
// runs of that size. A few seconds; a 200,000-line 8086 program (a 600 KiB
// image) needs fifteen million over its five runs, a full 1 MiB image a
// few times that.
inline constexpr int64_t RECORDS_PER_LINK_MAX = int64_t{1} << 27;

extern Section* _curr_section;
// The byte written where no statement wrote one: reservations, the gaps of
// ORG, the room before data (-fill; 0 by default).
extern int _fill;
extern int64_t _records_interpreted;  // in the current section target
extern int64_t _records_linked;       // in the whole link so far
// The bound on _records_linked; a variable so that tests and the fuzz build,
// whose code runs many times slower, can make it smaller.
extern int64_t _records_link_limit;

// When set, the output pass's text target also gathers the bytes written to
// data here (up to IMAGE_LIMIT; beyond, _capture_full is set), and notes
// whether any record wrote to bss, so that the data and bss targets can take
// them over instead of reading every module again.
extern std::vector<uint8_t>* _capture_data;
extern bool _capture_full;
extern bool _capture_bss_written;

void process_obj(int pass, int target_id, ObjectFile* obj);
// Writes count fill bytes to the image.
void out_fill(int64_t count);
void stack_reset();
// Forgets what an earlier link of the process learnt of names' addresses.
void interp_clear();
void stack_push(int32_t value);
int32_t stack_pop();

}  // namespace krel::link

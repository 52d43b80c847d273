// The map of a link (-map FILE): the sections, the modules with their ranges
// (and those the filter pass dropped), and every symbol by address.
#pragma once
#include <cstdint>

namespace krel::link {

struct ObjectFile;

// Creates the map's output beside its path ("can't create file: %s").
void map_open(const char* path);
// Whether a map was asked for.
bool map_wanted();
// Before the filter pass: the modules in link order, all of them.
void map_modules(const ObjectFile* first);
// In the output pass: the module's range in the target section.
void map_range(const ObjectFile* obj, int target_id, int64_t start, int64_t end);
// Writes the map; committed with the image.
void map_write();
// Forgets everything (a fresh link in-process).
void map_clear();

}  // namespace krel::link

// Object file writer shared by all assemblers, with the optional dump.
#pragma once
#include <cstddef>
#include <cstdint>
#include "records.h"

namespace krel::as {

void out_open(const char* obj_path, const char* dump_path);
void out(int type, int value, int extra, const void* data, size_t length);
void outb(int value);
void outw(int value);
void out_close();
// Writes a one-byte DATA record: the common case of every encoder.
void out_byte(int byte);
// Closes the object and the dump file, for a host that assembles again in
// the same process (the programs themselves end instead).
void out_release();

}  // namespace krel::as

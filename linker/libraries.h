// Libraries as linker input: their modules are registered from the index
// alone, and only those that the program reaches are read and linked.
#pragma once
#include <cstddef>
#include <cstdint>

namespace krel::link {

// True when the first bytes of a file are those of a library.
bool lib_is_library(const uint8_t* head, size_t size);
// Registers the library at the path in command-line order, with the CPU
// check of every module; "damaged library: %s" when its index is faulty.
void lib_add(const char* path);
// After the command line: puts the library modules that the first module
// reaches into the module list, each at its library's place (those of a
// library named before the first object file after the last one), and
// forgets the others unread. Does nothing when no library was given;
// "no object file given." when only libraries were.
void lib_select();
// Forgets every library (a fresh link in-process).
void lib_clear();

}  // namespace krel::link

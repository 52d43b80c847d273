// Input files of the library tool: object files split into their modules,
// and libraries read back with their index, each module checked.
#pragma once
#include <cstdint>
#include <vector>
#include "library.h"

namespace krel::lib {

// One module with its index entry and its record stream.
struct Member {
  LibraryModule entry;
  std::vector<uint8_t> bytes;
};

// Every module of the object file or library at the path, in file order;
// fails with "can't open file: %s", "not an object file: %s" or
// "damaged library: %s".
std::vector<Member> input_read(const char* path);

}  // namespace krel::lib

// Entry of the linker: command line, help text, the pass order and the
// symbol file; toint reads the numeric values of the command line.
#pragma once
#include <cstdint>

namespace krel::link {

// Runs a whole link from a fresh state; returns 0 on success.
int link_main(int argc, char** argv);
[[noreturn]] void help();
int32_t toint(const char* text);

}  // namespace krel::link

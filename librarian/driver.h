// Entry of the library tool: the command line, the help text, writing a
// library from object files and listing one.
#pragma once

namespace krel::lib {

// Runs the tool from a fresh state; returns 0 on success.
int lib_main(int argc, char** argv);
[[noreturn]] void help();

}  // namespace krel::lib

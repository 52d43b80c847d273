// Assembler entry: command line, then one assembly.
#pragma once

namespace krel::as {

// program: the program's name, for --version.
int driver_main(int argc, char** argv, const char* program);

}  // namespace krel::as

// Diagnostics of the library tool: error lines on stderr, verbose lines on
// stdout. Every ending goes through lib_exit so that a fuzz build can replace it.
#pragma once

namespace krel::lib {

extern bool _verbose;

[[noreturn]] void lib_exit(int status);
// Prints "error: ", the message and a line feed on stderr; ends with status 1.
[[noreturn]] void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints to stdout when "-v" was given; the format carries its newline.
void verbose(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace krel::lib

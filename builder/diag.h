// Diagnostics of the builder: one line on stderr, then the run ends.
// Every ending goes through build_exit so that a fuzz build can replace it.
#pragma once

namespace krel::build {

// Ends the run with this status; the only way the builder stops early.
[[noreturn]] void build_exit(int status);

// Prints the formatted text (which carries "error: " and its line feed) on
// stderr and ends the run with status 1.
[[noreturn]] void build_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace krel::build

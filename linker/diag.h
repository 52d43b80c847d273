// Diagnostics of the linker: error lines on stderr, verbose lines on stdout.
// Every ending goes through link_exit so that a fuzz build can replace it.
#pragma once

namespace krel::link {

extern bool _verbose;
extern const char* _filename;  // module being interpreted, or none
extern int _line;              // last POSITION line of that module
extern int _column;            // last POSITION column of that module
extern const char* _calls;     // the macro calls of that position, or none

[[noreturn]] void link_exit(int status);

// Fails without a source location (command line, files, sections, limits).
[[noreturn]] void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Fails at the location of the record being interpreted.
[[noreturn]] void process_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints a warning at the location of the record being interpreted, and
// goes on: a warning changes neither the outputs nor the exit status.
void process_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints to stdout when "-v" was given; the format carries its newline.
void verbose(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace krel::link

// Diagnostics of the assemblers: one line on stderr, then the run ends.
// Every ending goes through as_exit so that a fuzz build can replace it.
#pragma once

namespace krel::as {

struct Token;

[[noreturn]] void as_exit(int status);

// Reports at the source reader's position (when a source is open).
[[noreturn]] void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Reports at a Token's position (when a Token is given).
[[noreturn]] void error_expr(const Token* token, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Prints "warning: " and the message at a Token's position, like error_expr,
// and goes on: a warning changes neither the outputs nor the exit status.
void warning_expr(const Token* token, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace krel::as

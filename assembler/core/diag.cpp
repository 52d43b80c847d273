// Diagnostics of the assemblers: "file:line:column error: message", then
// the run ends with status 1; warnings print the same way and go on.
#include "diag.h"
#include <cstdarg>
#include <cstdio>
#include "source.h"
#include "token.h"

namespace krel::as {

namespace {

void print(const char* file, int line, int column, const char* kind, const char* fmt, va_list args) {
  if (file) std::fprintf(stderr, "%s:%i:%i ", file, line, column);
  std::fputs(kind, stderr);
  std::vfprintf(stderr, fmt, args);
  if (file) std::fputs(source_call_chain(file).c_str(), stderr);  // inside a macro: its calls
  std::fputc('\n', stderr);
}

[[noreturn]] void report(const char* file, int line, int column, const char* fmt, va_list args) {
  print(file, line, column, "error: ", fmt, args);
  as_exit(1);
}

}  // namespace

void error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (_source)
    report(_source->token_name, _source->line, _source->column, fmt, args);
  report(nullptr, 0, 0, fmt, args);
}

void error_expr(const Token* token, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (token) report(token->file_name ? token->file_name : "", token->line, token->column, fmt, args);
  report(nullptr, 0, 0, fmt, args);
}

void warning_expr(const Token* token, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  if (token)
    print(token->file_name ? token->file_name : "", token->line, token->column, "warning: ", fmt, args);
  else
    print(nullptr, 0, 0, "warning: ", fmt, args);
  va_end(args);
}

}  // namespace krel::as

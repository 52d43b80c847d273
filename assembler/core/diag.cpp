// Diagnostics of the assemblers: "file:line:column error: message", then
// the run ends with status 1; warnings print the same way and go on.
#include "diag.h"
#include <cstdarg>
#include <cstdio>
#include <string>
#include "source.h"
#include "token.h"

namespace krel::as {

namespace {

// The line is made whole first and written in one go: stderr has no
// buffer, and a source may warn on many lines.
void print(const char* file, int line, int column, const char* kind, const char* fmt, va_list args) {
  std::string text;
  if (file) text = std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column) + " ";
  text += kind;
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n > 0) {
    size_t at = text.size();
    text.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, fmt, args);
    text.resize(at + static_cast<size_t>(n));
  }
  if (file) text += source_call_chain(file);  // inside a macro: its calls
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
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

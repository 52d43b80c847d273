// Error and verbose printers of the linker, with the source location of the
// record being interpreted in front of interpreter errors.
#include "diag.h"
#include <cstdarg>
#include <cstdio>

namespace krel::link {

bool _verbose = false;
const char* _filename = nullptr;
int _line = 0;
int _column = 0;
const char* _calls = nullptr;

static void vreport(const char* fmt, va_list ap) {
  std::fputs("error: ", stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
}

void error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vreport(fmt, ap);
  va_end(ap);
  link_exit(1);
}

// The location of the record being interpreted, in front of a message.
static void report_location() {
  if (_filename) {
    if (_line != 0 && _column != 0)
      std::fprintf(stderr, "%s:%i:%i: ", _filename, _line, _column);
    else if (_line != 0)
      std::fprintf(stderr, "%s:%i: ", _filename, _line);
    else
      std::fprintf(stderr, "%s: ", _filename);
  }
}

// One message line at the module's position: the kind, the text, and the
// macro calls the position lies in.
static void report(const char* kind, const char* fmt, va_list ap) {
  report_location();
  std::fputs(kind, stderr);
  std::vfprintf(stderr, fmt, ap);
  if (_filename && _calls) std::fputs(_calls, stderr);
  std::fputc('\n', stderr);
}

void process_warning(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report("warning: ", fmt, ap);
  va_end(ap);
}

void process_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report("error: ", fmt, ap);
  va_end(ap);
  link_exit(1);
}

void verbose(const char* fmt, ...) {
  if (!_verbose) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
}

}  // namespace krel::link

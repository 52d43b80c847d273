// Error and verbose printers of the library tool.
#include "diag.h"
#include <cstdarg>
#include <cstdio>

namespace krel::lib {

bool _verbose = false;

void error(const char* fmt, ...) {
  std::fputs("error: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  lib_exit(1);
}

void verbose(const char* fmt, ...) {
  if (!_verbose) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
}

}  // namespace krel::lib

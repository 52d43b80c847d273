// Error printing of the builder: the message goes to stderr as given, the
// run ends with status 1 through build_exit.
#include <cstdarg>
#include <cstdio>

#include "diag.h"

namespace krel::build {

void build_error(const char* fmt, ...) {
  std::fflush(stdout);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  build_exit(1);
}

}  // namespace krel::build

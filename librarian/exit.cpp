// The one way the library tool ends after an error or the help text.
// Kept alone in its file so that a fuzz or test build can link its own ending.
#include <cstdio>
#include <cstdlib>
#include "diag.h"

namespace krel::lib {

void lib_exit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace krel::lib

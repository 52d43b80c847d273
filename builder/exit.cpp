// The one ending of the builder's run; kept alone in its file so that a fuzz
// or test build can link its own ending in place of std::exit.
#include <cstdio>
#include <cstdlib>

#include "diag.h"

namespace krel::build {

void build_exit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace krel::build

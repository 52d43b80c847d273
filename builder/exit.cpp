// The one ending of the builder's run; kept alone in its file so that a fuzz
// or test build can link its own ending in place of std::exit.
#include <cstdio>
#include <cstdlib>

#include "diag.h"
#include "outfile.h"

namespace krel::build {

void build_exit(int status) {
  // Outputs not committed by now belong to a run that did not end well.
  outfile_discard_all();
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace krel::build

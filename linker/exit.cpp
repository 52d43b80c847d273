// The one way the linker ends after an error or the help text.
// Kept alone in its file so that a fuzz build can link its own ending instead.
#include <cstdio>
#include <cstdlib>
#include "diag.h"
#include "outfile.h"

namespace krel::link {

void link_exit(int status) {
  // A link that ends early leaves no output behind.
  outfile_discard_all();
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace krel::link

// The one way the library tool ends after an error or the help text.
// Kept alone in its file so that a fuzz or test build can link its own ending.
#include <cstdio>
#include <cstdlib>
#include "diag.h"
#include "outfile.h"

namespace krel::lib {

void lib_exit(int status) {
  // A run that ends early leaves no output behind.
  outfile_discard_all();
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace krel::lib

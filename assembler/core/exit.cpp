// The one way an assembler run ends early. Kept alone in its file so that a
// fuzz build can link its own ending in its place.
#include <cstdlib>
#include "diag.h"
#include "outfile.h"

namespace krel::as {

void as_exit(int status) {
  // A run that ends early leaves no output behind.
  outfile_discard_all();
  std::exit(status);
}

}  // namespace krel::as

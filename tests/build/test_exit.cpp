// The builder's ending for in-process tests: throws the status, which the
// test catches, so one test process can read many faulty project texts.
#include "diag.h"
#include "test_exit.h"

namespace krel::build {

void build_exit(int status) { throw BuildExit{status}; }

}  // namespace krel::build

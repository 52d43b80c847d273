// Benchmark helper: runs one link in-process, like krellink-bin, and then
// prints how many runs the settling pass needed.
#include <cstdio>
#include "driver.h"
#include "passes.h"

int main(int argc, char** argv) {
  int status = krel::link::link_main(argc, argv);
  std::printf("%d\n", krel::link::_settle_runs);
  return status;
}

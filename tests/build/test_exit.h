// What the test ending of the builder throws in place of ending the process.
#pragma once

namespace krel::build {

struct BuildExit {
  int status;
};

}  // namespace krel::build

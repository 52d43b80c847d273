// Entry of krelbuild: checks the command line, reads the project file and
// runs the make or clean command for one configuration.
#include <cstdio>
#include <cstring>

#include "cfg.h"
#include "diag.h"
#include "make.h"

namespace {

[[noreturn]] void help() {
  std::printf("Krel Builder for Quillix v%d.%d R%d\n", 1, 1, 0);
  std::printf("Krel Software Development Kit for Quillix\n");
  std::printf("\n");
  std::printf("Usage: krelbuild [PROJECT FILE] [COMMAND] [CONFIGURATION NAME (default: release)]\n");
  std::printf("Commands:\n");
  std::printf(" make           : Make project configuration\n");
  std::printf(" clean          : Clean project output files\n");
  krel::build::build_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace krel::build;
  if (argc != 4) help();
  cfg_process(argv[1]);
  build_set_path(argv[1]);
  const char* command = argv[2];
  if (std::strcmp(command, "make") == 0) {
    build_make(argv[3]);
  } else if (std::strcmp(command, "clean") == 0) {
    build_clean(argv[3]);
  } else {
    build_error("error: krelbuild command unknown: %s\n", command);
  }
  build_exit(0);
}

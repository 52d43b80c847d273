// Entry of krelbuild: checks the command line, reads the project file and
// runs one command (make, build, ninja or clean) for one configuration.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cfg.h"
#include "diag.h"
#include "incremental.h"
#include "krel_version.h"
#include "make.h"
#include "ninja.h"

namespace {

// Ends the run with status 1, even when -h asked for the text, so main never continues past a
// call.
[[noreturn]] void help() {
  std::printf("Krel Builder for Quillix v%d.%d R%d\n", 1, 1, 0);
  std::printf("Krel Software Development Kit for Quillix\n");
  std::printf("\n");
  std::printf("Usage: krelbuild [PROJECT FILE] [COMMAND] [CONFIGURATION NAME (default: release)]\n");
  std::printf("Commands:\n");
  std::printf(" make           : Make project configuration\n");
  std::printf(" build          : Make in parallel, skipping what is up to date\n");
  std::printf(" ninja          : Write build.ninja for the configuration\n");
  std::printf(" clean          : Clean project output files\n");
  std::printf("Arguments:\n");
  std::printf("-v              : Verbose (as verbose = yes)\n");
  krel::build::build_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace krel::build;
  // Options may stand anywhere; the other arguments are the three words.
  std::vector<const char*> words;
  // Arguments are taken left to right: --version or -h ends the run before later ones are looked
  // at, and an unknown option counts as a word.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      krel::print_version("krelbuild");
      build_exit(0);
    }
    if (std::strcmp(argv[i], "-h") == 0) help();
    if (std::strcmp(argv[i], "-v") == 0) {
      // Only sets a flag, which read_config later joins with the verbose key, so it has to be set
      // before that call.
      build_set_verbose();
      continue;
    }
    words.push_back(argv[i]);
  }
  if (words.size() != 3) help();
  cfg_process(words[0]);
  // Relative file names resolve against this folder: "a/p" gives "a", and a bare "p" gives ".".
  build_set_path(words[0]);
  read_config();
  const char* command = words[1];
  if (std::strcmp(command, "make") == 0) {
    build_make(words[2]);
  } else if (std::strcmp(command, "build") == 0) {
    build_incremental(words[0], words[2]);
  } else if (std::strcmp(command, "ninja") == 0) {
    build_ninja(words[0], words[2]);
  } else if (std::strcmp(command, "clean") == 0) {
    build_clean(words[2]);
  } else {
    // Reached only after the project file was read, so errors there come first.
    build_error("error: krelbuild command unknown: %s\n", command);
  }
  // A failing program has already ended the run with its own status in run_program.
  build_exit(0);
}

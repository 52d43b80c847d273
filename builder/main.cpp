// Entry of krelbuild: checks the command line, reads the project file and
// runs one command (make, build, ninja or clean) for one configuration, on
// the projects it needs first.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "cfg.h"
#include "diag.h"
#include "incremental.h"
#include "krel_version.h"
#include "make.h"
#include "ninja.h"
#include "projects.h"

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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      krel::print_version("krelbuild");
      build_exit(0);
    }
    if (std::strcmp(argv[i], "-h") == 0) help();
    if (std::strcmp(argv[i], "-v") == 0) {
      build_set_verbose();
      continue;
    }
    words.push_back(argv[i]);
  }
  if (words.size() != 3) help();
  // The top project is read first, so that a faulty project file is
  // reported before the command is looked at.
  cfg_process(words[0]);
  const std::string_view command = words[1], config = words[2];
  if (command != "make" && command != "build" && command != "ninja" && command != "clean")
    build_error("error: krelbuild command unknown: %s\n", words[1]);
  // The projects it needs run first, each as if krelbuild had been started
  // on it, with the same command and configuration.
  const std::vector<ProjectRun> projects = projects_order(words[0]);
  if (command == "ninja") {
    build_ninja(projects, config);
    build_exit(0);
  }
  for (const ProjectRun& run : projects) {
    projects_load(run);
    if (&run != &projects.back() && build_verbose())
      std::printf("krelbuild %s %s %s\n", run.path.c_str(), words[1], words[2]);
    if (command == "make") build_make(config);
    else if (command == "build") build_incremental(run.path.c_str(), config);
    else build_clean(run.path.c_str(), config);
  }
  build_exit(0);
}

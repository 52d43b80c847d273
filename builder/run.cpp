// Starting the kit's programs with posix_spawnp and waiting for them; each
// argument reaches the program as it is, whatever characters it holds.
#include "run.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include "diag.h"

extern char** environ;

namespace krel::build {

void run_program(const std::string& program, const std::vector<std::string>& args, bool verbose) {
  if (verbose) {
    std::string line = program;
    for (const std::string& arg : args) {
      line += ' ';
      line += arg;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // Our buffered output must not appear after the child's.
  std::fflush(stdout);
  std::fflush(stderr);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    build_error("error: can't run program: %s\n", program.c_str());

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) build_exit(1);
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0) build_exit(WEXITSTATUS(status));
    return;
  }
  // Ended by a signal: there is no status to pass on.
  build_exit(1);
}

}  // namespace krel::build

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

namespace {

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& arg : args) {
    line += ' ';
    line += arg;
  }
  line += '\n';
  return line;
}

int program_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return 1;  // ended by a signal: there is no status to pass on
}

void run_program(const std::string& program, const std::vector<std::string>& args, bool verbose) {
  if (verbose) {
    std::string line = command_line(program, args);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // Our buffered output must not appear after the child's.
  std::fflush(stdout);
  std::fflush(stderr);

  std::vector<char*> argv = argument_vector(program, args);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    build_error("error: can't run program: %s\n", program.c_str());

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) build_exit(1);
  }
  int code = program_status(status);
  if (code != 0) build_exit(code);
}

pid_t spawn_program(const std::string& program, const std::vector<std::string>& args, int out_fd, int err_fd) {
  std::vector<char*> argv = argument_vector(program, args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

}  // namespace krel::build

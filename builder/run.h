// Starting the kit's programs: an argument vector, never a shell, and a wait
// for the exit status; a failing program ends the build with its status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace krel::build {

// Runs program with args (program becomes argv[0]; a name without a slash is
// looked up on the search path). When verbose, prints the command line first.
// Returns only when the program ended with status 0.
void run_program(const std::string& program, const std::vector<std::string>& args, bool verbose);

// The line that verbose output prints for a run: the program and each
// argument after one space, with a line feed.
std::string command_line(const std::string& program, const std::vector<std::string>& args);

// Starts program with args, its standard output and error going to out_fd
// and err_fd; returns its process id, or 0 when it cannot be started.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& args, int out_fd, int err_fd);

// The status the builder ends with for a program's wait status: 0 for
// success, else the program's exit status, or 1 when it has none.
int program_status(int wait_status);

}  // namespace krel::build

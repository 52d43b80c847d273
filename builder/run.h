// Starting the kit's programs: an argument vector, never a shell, and a wait
// for the exit status; a failing program ends the build with its status.
#pragma once

#include <string>
#include <vector>

namespace krel::build {

// Runs program with args (program becomes argv[0]; a name without a slash is
// looked up on the search path). When verbose, prints the command line first.
// Returns only when the program ended with status 0.
void run_program(const std::string& program, const std::vector<std::string>& args, bool verbose);

}  // namespace krel::build

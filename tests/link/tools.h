// Paths of the programs that a test runs, compiled in as NAME=value lines
// (KREL_TOOLS); each also goes into the environment, where TempDir::link
// looks for KRELLINK.
#pragma once
#include <cstdlib>
#include <sstream>
#include <string>

namespace krel::test {

inline const bool tools_in_environment = [] {
  std::istringstream lines(KREL_TOOLS);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 0);
  }
  return true;
}();

// The path of a program, or "" when it was not built or found.
inline std::string tool(const char* name) {
  const char* p = std::getenv(name);
  return p ? p : "";
}

}  // namespace krel::test

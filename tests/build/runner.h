// Helpers of the builder tests: a temporary folder per test, running a
// program with its output captured, reading the stand-ins' call log.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace krel::test {

struct Result {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv (argv[0] is a path or a name on PATH) in cwd, with env entries
// ("NAME=value") added to or replacing those of this process.
Result run(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
        const std::vector<std::string>& env = {});

// A fresh folder under the system's temporary folder; removed by the caller.
std::filesystem::path make_temp_dir();

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);

// The calls that stand-ins logged, one argument vector each.
std::vector<std::vector<std::string>> read_calls(const std::filesystem::path& log);

// The value of an environment variable, or "".
std::string env_or_empty(const char* name);

// A program or folder that CMake listed for the tests (the NAME=value file
// named by KREL_TEST_TOOLS), or "" when it is not listed.
std::string tool(const std::string& name);

// The kit's programs, each with the name CMake lists it under.
struct Program {
  const char* name;
  const char* tool;
};
inline constexpr Program kit_programs[] = {
    {"krelbuild", "KREL_BUILD"},       {"krelasm-8080", "KREL_ASM_8080"}, {"krelasm-8085", "KREL_ASM_8085"},
    {"krelasm-8086", "KREL_ASM_8086"}, {"krelasm-z80", "KREL_ASM_z80"},   {"krellink-bin", "KREL_LINK_BIN"},
    {"krellink-hex", "KREL_LINK_HEX"}, {"krellib", "KREL_LIB"},
};

}  // namespace krel::test

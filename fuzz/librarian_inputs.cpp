// Fuzz target: object files and libraries into the library tool, in-process.
// The first byte picks options, the rest is split into input files at the
// marker line of the linker target; a library written is listed again.
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag.h"
#include "driver.h"
#include "input_files.h"
#include "outfile.h"

namespace krel::lib {

struct RunEnded {
  int status;
};

// The fuzz build's ending: back to the target instead of out of the process.
void lib_exit(int status) {
  std::fflush(stdout);
  outfile_discard_all();
  throw RunEnded{status};
}

}  // namespace krel::lib

namespace {

enum : uint8_t {
  OPT_MULTI = 1,    // -multicpu before every file
  OPT_LIST = 2,     // -t over the inputs instead of writing a library
  OPT_VERBOSE = 4,  // -v
};

int run(std::vector<std::string> args) {
  return krel::fuzz::run_main<krel::lib::RunEnded>(krel::lib::lib_main, std::move(args));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) std::perror("stdout to /dev/null");
  // An input that makes a sanitizer stop the process leaves no temporary.
  __sanitizer_set_death_callback([] { krel::outfile_discard_all(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t opts = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> files;
  if (!krel::fuzz::split_input("lib", rest, files)) return 0;

  static const std::string out = krel::fuzz::temp_name("lib", "out.lib");
  std::remove(out.c_str());
  std::vector<std::string> args = {"krellib"};
  if (opts & OPT_VERBOSE) args.push_back("-v");
  if (opts & OPT_MULTI) args.push_back("-multicpu");
  if (opts & OPT_LIST) args.push_back("-t");
  else args.push_back(out);
  args.insert(args.end(), files.begin(), files.end());
  if (run(args) == 0 && !(opts & OPT_LIST)) run({"krellib", "-t", out});
  for (const std::string& f : files) std::remove(f.c_str());
  return 0;
}

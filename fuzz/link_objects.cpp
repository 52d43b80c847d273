// Fuzz target: object files into the linker, linked in-process. The first
// byte picks options, the rest is split into input files at a marker line.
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
#include "interp.h"
#include "outfile.h"

namespace krel::link {

struct RunEnded {
  int status;
};

// The fuzz build's ending: back to the target instead of out of the process.
void link_exit(int status) {
  std::fflush(stdout);
  outfile_discard_all();
  throw RunEnded{status};
}

}  // namespace krel::link

namespace {

// Option bits of the first input byte.
enum : uint8_t {
  OPT_SYM = 1,         // -sym FILE
  OPT_VERBOSE = 2,     // -v (stdout goes to /dev/null)
  OPT_ALIGN1 = 4,      // -align 1
  OPT_TEXT = 8,        // -text 0x100
  OPT_DATA_BSS = 16,   // -data 0x8000 -bss 0x9000
  OPT_MULTI = 32,      // -multicpu before every file
  OPT_MULTI_LATE = 64, // -multicpu after the first file
  OPT_ALIGN4 = 128,    // -align 4
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Help text and verbose lines are of no interest here.
  if (!std::freopen("/dev/null", "w", stdout)) std::perror("stdout to /dev/null");
  // An input that makes a sanitizer stop the process leaves no temporary.
  __sanitizer_set_death_callback([] { krel::outfile_discard_all(); });
  // The instrumented code interprets records about fifteen times slower; a
  // smaller bound on the work of a link keeps every input within seconds.
  krel::link::_records_link_limit = int64_t{1} << 24;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t opts = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> files;
  if (!krel::fuzz::split_input("link", rest, files)) return 0;

  static const std::string out = krel::fuzz::temp_name("link", "out.bin");
  static const std::string sym = krel::fuzz::temp_name("link", "out.sym");
  std::vector<std::string> args = {"krellink-bin", "-o", out};
  if (opts & OPT_SYM) args.insert(args.end(), {"-sym", sym});
  if (opts & OPT_VERBOSE) args.push_back("-v");
  if (opts & OPT_ALIGN1) args.insert(args.end(), {"-align", "1"});
  if (opts & OPT_ALIGN4) args.insert(args.end(), {"-align", "4"});
  if (opts & OPT_TEXT) args.insert(args.end(), {"-text", "0x100"});
  if (opts & OPT_DATA_BSS) args.insert(args.end(), {"-data", "0x8000", "-bss", "0x9000"});
  if (opts & OPT_MULTI) args.push_back("-multicpu");
  for (size_t i = 0; i < files.size(); i++) {
    args.push_back(files[i]);
    if (i == 0 && (opts & OPT_MULTI_LATE)) args.push_back("-multicpu");
  }

  krel::fuzz::run_main<krel::link::RunEnded>(krel::link::link_main, std::move(args));
  for (const std::string& f : files) std::remove(f.c_str());
  return 0;
}

// Fuzz target: object files into the linker, linked in-process. The first
// byte picks options, the rest is split into input files at a marker line.
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "driver.h"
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

// Separates the input files inside one fuzz input; also in link.dict.
constexpr std::string_view FILE_MARK = "\n#KRELOBJ\n";
constexpr size_t FILES_MAX = 8;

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

std::string temp_name(const std::string& what) {
  return (std::filesystem::temp_directory_path() /
          ("krel_fuzz_link_" + std::to_string(getpid()) + "_" + what))
      .string();
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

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
  while (files.size() < FILES_MAX) {
    size_t at = files.size() + 1 == FILES_MAX ? std::string_view::npos : rest.find(FILE_MARK);
    std::string path = temp_name(std::to_string(files.size()) + ".obj");
    if (!write_file(path, rest.substr(0, at))) return 0;
    files.push_back(path);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + FILE_MARK.size());
  }

  static const std::string out = temp_name("out.bin");
  static const std::string sym = temp_name("out.sym");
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

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    krel::link::link_main(static_cast<int>(args.size()), argv.data());
  } catch (const krel::link::RunEnded&) {
  }
  for (const std::string& f : files) std::remove(f.c_str());
  return 0;
}

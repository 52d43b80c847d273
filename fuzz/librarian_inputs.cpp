// Fuzz target: object files and libraries into the library tool, in-process.
// The first byte picks options, the rest is split into input files at the
// marker line of the linker target; a library written is listed again.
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

constexpr std::string_view FILE_MARK = "\n#KRELOBJ\n";
constexpr size_t FILES_MAX = 8;

enum : uint8_t {
  OPT_MULTI = 1,    // -multicpu before every file
  OPT_LIST = 2,     // -t over the inputs instead of writing a library
  OPT_VERBOSE = 4,  // -v
};

std::string temp_name(const std::string& what) {
  return (std::filesystem::temp_directory_path() /
          ("krel_fuzz_lib_" + std::to_string(getpid()) + "_" + what))
      .string();
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    return krel::lib::lib_main(static_cast<int>(args.size()), argv.data());
  } catch (const krel::lib::RunEnded& e) {
    return e.status;
  }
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
  while (files.size() < FILES_MAX) {
    size_t at = files.size() + 1 == FILES_MAX ? std::string_view::npos : rest.find(FILE_MARK);
    std::string path = temp_name(std::to_string(files.size()) + ".obj");
    if (!write_file(path, rest.substr(0, at))) return 0;
    files.push_back(path);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + FILE_MARK.size());
  }

  static const std::string out = temp_name("out.lib");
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

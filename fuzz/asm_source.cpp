// Fuzz target: source text into one assembler (front end plus the back end
// this target is linked with). An error ends the input with an exception
// instead of ending the process; the state of the run is then released.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "emit.h"
#include "expr.h"
#include "object.h"
#include "outfile.h"
#include "parser.h"
#include "scanner.h"
#include "source.h"

namespace krel::as {

struct RunEnded {
  int status;
};

void as_exit(int status) {
  outfile_discard_all();
  throw RunEnded{status};
}

}  // namespace krel::as

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace krel::as;
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("krel_fuzz_asm_" + std::to_string(getpid()) + ".s")).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Inputs of odd length are assembled as with -O, so both ways of every
  // Encoder are reached.
  _optimize = size % 2 == 1;
  try {
    out_open("/dev/null", "/dev/null");
    parse(path.c_str());
  } catch (const RunEnded&) {
    while (_source) source_close();
    scan_reset();
  }
  out_release();
  consts_reset();
  return 0;
}

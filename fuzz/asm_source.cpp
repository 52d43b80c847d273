// Fuzz target: source text into one assembler (front end plus the back end
// this target is linked with). An error ends the input with an exception
// instead of ending the process; the state of the run is then released.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cpu.h"
#include "emit.h"
#include "expr.h"
#include "object.h"
#include "outfile.h"
#include "parser.h"
#include "scanner.h"
#include "source.h"
#include "syntax.h"

namespace krel::as {

struct RunEnded {
  int status;
};

void as_exit(int status) {
  outfile_discard_all();
  throw RunEnded{status};
}

}  // namespace krel::as

namespace {

// Lines that split one fuzz input into the source and the files it may
// include or incbin ("1.inc", "2.inc", ... beside it); also in asm.dict.
constexpr std::string_view FILE_MARK = "\n;#KRELFILE\n";
constexpr int EXTRA_FILES = 3;
// A first line that chooses the syntax of the input, as -syntax NAME does
// ("\n" ends the name; also in asm.dict). The line stays in the source as
// a comment; an input for a syntax that this assembler does not read is
// passed over. Without it: the kit's own.
constexpr std::string_view SYNTAX_MARK = ";#KRELSYNTAX ";

bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace krel::as;
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("krel_fuzz_asm_" + std::to_string(getpid()));
    std::error_code ignored;
    std::filesystem::create_directories(d, ignored);
    return d.string();
  }();
  static const std::string path = dir + "/t.s";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  _syntax = {};
  if (rest.substr(0, SYNTAX_MARK.size()) == SYNTAX_MARK) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    const SyntaxRow* row = syntax_find(line.substr(SYNTAX_MARK.size()), _cpu);
    if (!row) return 0;
    _syntax = row->syntax;
  }
  size_t at = rest.find(FILE_MARK);
  if (!write_file(path, rest.substr(0, at))) return 0;
  // Every file is written each time, empty when the input has no piece for
  // it, so that no input sees what an earlier one left.
  for (int i = 1; i <= EXTRA_FILES; ++i) {
    std::string_view piece;
    if (at != std::string_view::npos) {
      rest.remove_prefix(at + FILE_MARK.size());
      at = i == EXTRA_FILES ? std::string_view::npos : rest.find(FILE_MARK);
      piece = rest.substr(0, at);
    }
    if (!write_file(dir + "/" + std::to_string(i) + ".inc", piece)) return 0;
  }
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

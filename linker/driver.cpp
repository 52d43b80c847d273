// Linker driver: reads the command line, registers the input files as they
// are named, runs passes 0 to 4 through the output format, writes symbols.
#include "driver.h"
#include <sys/resource.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include "diag.h"
#include "format.h"
#include "image.h"
#include "krel_version.h"
#include "interp.h"
#include "linkmap.h"
#include "listing.h"
#include "libraries.h"
#include "objects.h"
#include "outfile.h"
#include "passes.h"
#include "sections.h"
#include "symbols.h"

namespace krel::link {

void help() {
  std::printf("Krel Linker for Quillix v%d.%d R%d [%s]\n", 1, 1, 0, format_name());
  std::printf("Krel Software Development Kit for Quillix\n");
  std::printf("\n");
  std::printf("Usage: krellink-%s [ARGS] [OBJECT FILES ...]\n", format_ext());
  std::printf("Arguments:\n");
  std::printf("-o [FILE]       : Output file (default: %s)\n", format_default_out_name());
  std::printf("-sym [FILE]     : Symbol file\n");
  std::printf("-lst [FILE]     : Listing file\n");
  std::printf("-map [FILE]     : Map file\n");
  std::printf("-multicpu       : Ignore multiple object cpu types\n");
  std::printf("-v              : Verbose\n");
  format_help_arguments();
  link_exit(1);
}

int32_t toint(const char* text) {
  const char* p = text;
  bool negative = false;
  for (; *p == ' ' || *p == '\t' || *p == '-'; p++)
    if (*p == '-') negative = !negative;
  unsigned base = 10;
  if (p[0] == '0' && p[1] == 'b') base = 2, p += 2;
  else if (p[0] == '0' && p[1] == 'o') base = 8, p += 2;
  else if (p[0] == '0' && p[1] == 'x') base = 16, p += 2;
  else if (p[0] == '0') base = 8;
  uint32_t value = 0;
  for (;; p++) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') digit = static_cast<unsigned>(*p - '0');
    else if (*p >= 'a' && *p <= 'f') digit = static_cast<unsigned>(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'F') digit = static_cast<unsigned>(*p - 'A' + 10);
    else break;
    if (digit >= base) break;
    value = value * base + digit;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

static int digit_of(char c, unsigned base) {
  unsigned d;
  if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
  else return -1;
  return d < base ? static_cast<int>(d) : -1;
}

bool option_number(const char* text, int64_t* value) {
  std::string_view s(text);
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  unsigned base = 10;
  if (s.size() >= 2 && (s.back() == 'h' || s.back() == 'H') && digit_of(s.front(), 10) >= 0) {
    base = 16, s.remove_suffix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d = digit_of(c, base);
    if (d < 0) return false;
    v = v * base + static_cast<unsigned>(d);
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// Every module keeps its own read handle, so thousands of modules need
// thousands of descriptors: take all that the hard limit allows.
static void raise_open_files_limit() {
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// A fresh link: nothing of an earlier in-process link survives.
static void link_reset() {
  obj_clear();
  lib_clear();
  consts_clear();
  section_clear();
  lst_clear();
  map_clear();
  interp_clear();
  _verbose = false;
  _filename = nullptr;
  _line = _column = 0;
  _settle_runs = 0;
  _records_linked = 0;  // the bound counts one link, not every link of the process
  _fill = 0;
}

int link_main(int argc, char** argv) {
  raise_open_files_limit();
  link_reset();
  section_new("text", nullptr, SECTION_TEXT_ID);
  section_new("data", "text", SECTION_DATA_ID);
  section_new("bss", "data", SECTION_BSS_ID);
  section_new("reloc", "bss", SECTION_RELOC_ID);

  const char* out_name = nullptr;
  const char* sym_name = nullptr;
  const char* lst_name = nullptr;
  const char* map_name = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0) {
      help();
    } else if (std::strcmp(arg, "--version") == 0) {
      print_version((std::string("krellink-") + format_ext()).c_str());
      link_exit(0);
    } else if (std::strcmp(arg, "-v") == 0) {
      _verbose = true;
    } else if (std::strcmp(arg, "-sym") == 0) {
      if (sym_name) error("symbol file name already defined");
      if (i + 1 < argc) sym_name = argv[++i];
    } else if (std::strcmp(arg, "-lst") == 0) {
      if (lst_name) error("listing file name already defined");
      if (i + 1 < argc) lst_name = argv[++i];
    } else if (std::strcmp(arg, "-map") == 0) {
      if (map_name) error("map file name already defined");
      if (i + 1 < argc) map_name = argv[++i];
    } else if (std::strcmp(arg, "-o") == 0) {
      if (out_name) error("output name already defined");
      if (i + 1 < argc) out_name = argv[++i];
    } else if (std::strcmp(arg, "-multicpu") == 0) {
      _multicpu = true;
    } else if (!format_parse_arg(argc, argv, i)) {
      obj_add(arg);
    }
  }
  lib_select();
  if (!out_name) out_name = format_default_out_name();
  if (!_objs) help();
  format_init();
  out_open(out_name);
  if (lst_name) lst_open(lst_name);
  if (map_name) map_open(map_name);
  for (int pass = 0; pass <= 4; pass++) process(pass);
  out_close();
  consts_print(sym_name);
  lst_write();
  map_write();
  if (const char* path = outfile_commit_all()) error("can't write file: %s", path);
  return 0;
}

}  // namespace krel::link

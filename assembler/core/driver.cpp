// Assembler driver: reads the command line, opens the object (and dump)
// file, assembles the one source file and closes the object file.
#include "driver.h"
#include <cstdio>
#include <cstring>
#include "diag.h"
#include "object.h"
#include "parser.h"
#include "source.h"

namespace krel::as {

namespace {

constexpr int VERSION_MAJOR = 1, VERSION_MINOR = 1, VERSION_RELEASE = 0;

[[noreturn]] void help() {
  std::printf("Krel Assembler for Quillix v%d.%d R%d\n", VERSION_MAJOR, VERSION_MINOR, VERSION_RELEASE);
  std::printf("Krel Software Development Kit for Quillix\n");
  std::printf("\n");
  std::printf("Usage: krelasm-CPU [ARGS] [SOURCE FILE]\n");
  std::printf("Arguments:\n");
  std::printf("-o [FILE]       : Output file (default: a.obj)\n");
  std::printf("-dump [FILE]    : Dump description of object file (default: NONE)\n");
  std::printf("-I [DIR]        : Folder searched for include and incbin files\n");
  std::fflush(stdout);
  as_exit(1);
}

}  // namespace

int driver_main(int argc, char** argv) {
  const char* obj_path = nullptr;
  const char* dump_path = nullptr;
  const char* source_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0) {
      help();
    } else if (std::strcmp(arg, "-o") == 0) {
      if (obj_path) error("output name already defined");
      if (i + 1 < argc) obj_path = argv[++i];
    } else if (std::strcmp(arg, "-dump") == 0) {
      if (dump_path) error("dump name already defined");
      if (i + 1 < argc) dump_path = argv[++i];
    } else if (std::strcmp(arg, "-I") == 0) {
      if (i + 1 < argc) source_add_include_dir(argv[++i]);
    } else {
      if (source_path) error("source file name already defined");
      source_path = arg;
    }
  }
  if (!obj_path) obj_path = "a.obj";
  if (!source_path) help();
  out_open(obj_path, dump_path);
  parse(source_path);
  out_close();
  return 0;
}

}  // namespace krel::as

// Library tool driver: "krellib OUT IN..." writes a library of every module
// of the inputs, in order; "krellib -t LIB..." lists modules and globals.
#include "driver.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "diag.h"
#include "input.h"
#include "krel_version.h"
#include "outfile.h"

namespace krel::lib {

void help() {
  std::printf("Krel Librarian for Quillix v%d.%d R%d\n", 1, 1, 0);
  std::printf("Krel Software Development Kit for Quillix\n");
  std::printf("\n");
  std::printf("Usage: krellib [ARGS] [LIBRARY] [OBJECT FILES ...]\n");
  std::printf("       krellib -t [LIBRARY ...]\n");
  std::printf("Arguments:\n");
  std::printf("-t              : List the modules and their global names\n");
  std::printf("-multicpu       : Ignore multiple object cpu types\n");
  std::printf("-v              : Verbose\n");
  lib_exit(1);
}

namespace {

struct Input {
  const char* path;
  bool multicpu;  // "-multicpu" came before it
};

void list(const std::vector<Input>& inputs) {
  for (const Input& in : inputs) {
    for (const Member& m : input_read(in.path)) {
      std::string line = m.entry.name + ":";
      for (const std::string& g : m.entry.globals) line += " " + g;
      std::printf("%s\n", line.c_str());
    }
  }
}

void write(const char* out_path, const std::vector<Input>& inputs) {
  std::vector<LibraryModule> mods;
  std::vector<std::vector<uint8_t>> streams;
  int cpu = 0;
  uint64_t total = 0;
  for (const Input& in : inputs) {
    for (Member& m : input_read(in.path)) {
      for (uint8_t type : m.entry.cpus) {
        if (cpu == 0)
          cpu = type;
        else if (type != cpu && !in.multicpu)
          error("mismatch cpu type at file: %s", in.path);
      }
      verbose("Add Module: %s\n", m.entry.name.c_str());
      total += m.bytes.size() + 1024;
      if (total > UINT32_MAX) error("library too large: %s", out_path);
      mods.push_back(std::move(m.entry));
      streams.push_back(std::move(m.bytes));
    }
  }
  std::vector<uint8_t> bytes = library_build(mods, streams);
  // The library replaces its target only when it was written whole.
  OutFile out;
  if (!out.open(out_path)) error("can't create file: %s", out_path);
  std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
  if (!out.commit()) error("can't write file: %s", out_path);
}

}  // namespace

int lib_main(int argc, char** argv) {
  _verbose = false;
  bool listing = false;
  bool multicpu = false;
  const char* out_path = nullptr;
  std::vector<Input> inputs;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0)
      help();
    else if (std::strcmp(arg, "--version") == 0) {
      print_version("krellib");
      lib_exit(0);
    } else if (std::strcmp(arg, "-v") == 0)
      _verbose = true;
    else if (std::strcmp(arg, "-t") == 0)
      listing = true;
    else if (std::strcmp(arg, "-multicpu") == 0)
      multicpu = true;
    else if (!listing && !out_path)
      out_path = arg;
    else
      inputs.push_back({arg, multicpu});
  }
  if (listing) {
    // A name taken as the output before "-t" was met is a library to list.
    if (out_path) inputs.insert(inputs.begin(), {out_path, false});
    if (inputs.empty()) help();
    list(inputs);
    return 0;
  }
  if (!out_path || inputs.empty()) help();
  write(out_path, inputs);
  return 0;
}

}  // namespace krel::lib

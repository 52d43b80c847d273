// Assembler driver: reads the command line, opens the object (and dump)
// file, assembles the one source file and closes the object file.
#include "driver.h"
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include "deps.h"
#include "diag.h"
#include "emit.h"
#include "krel_version.h"
#include "object.h"
#include "parser.h"
#include "preproc.h"
#include "token.h"
#include "source.h"
#include "syntax.h"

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
  std::printf("-D [NAME=VALUE] : Define a constant before the first line (default value: 1)\n");
  std::printf("-deps [FILE]    : Write the files read, in the make format (default: NONE)\n");
  std::printf("-O              : Shortest encodings (default: the fixed ones)\n");
  std::printf("-O0             : The fixed encodings\n");
  std::printf("-syntax [NAME]  : Language of the source (default: krel)\n");
  std::printf("-alocal         : Labels that begin with _ are local to the label before (-syntax classic)\n");
  std::fflush(stdout);
  as_exit(1);
}

// -D NAME or -D NAME=VALUE; the value is a number as the source writes it.
void define(const char* arg) {
  std::string text = arg, name = text.substr(0, text.find('=')), value = "1";
  if (name.size() < text.size()) value = text.substr(name.size() + 1);
  auto name_char = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!first && ((c >= '0' && c <= '9') || c == '.'));
  };
  bool ok = !name.empty() && name.size() <= TOKEN_TEXT_MAX;
  for (size_t i = 0; ok && i < name.size(); ++i) ok = name_char(name[i], i == 0);
  if (!ok) error("invalid name: -D %s", arg);
  std::string digits = value;
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  int base = 10;
  if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H') && digits[0] >= '0' && digits[0] <= '9') {
    base = 16;
    digits.pop_back();
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = digits[1] == 'x' ? 16 : digits[1] == 'b' ? 2 : 8;
    digits.erase(0, digits[1] == 'x' || digits[1] == 'b' || digits[1] == 'o' ? 2 : 1);
  }
  uint32_t number = 0;
  ok = !digits.empty();
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) ok = false;
    number = number * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (!ok) error("invalid value: -D %s", arg);
  preproc_define(name, static_cast<int32_t>(negative ? 0u - number : number));
}

}  // namespace

int driver_main(int argc, char** argv, const char* program) {
  const char* obj_path = nullptr;
  const char* dump_path = nullptr;
  const char* deps_path = nullptr;
  const char* source_path = nullptr;
  bool optimize_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0) {
      help();
    } else if (std::strcmp(arg, "-o") == 0) {
      if (obj_path) error("output name already defined");
      if (i + 1 < argc) obj_path = argv[++i];
    } else if (std::strcmp(arg, "-O") == 0) {
      _optimize = true;
      optimize_given = true;
    } else if (std::strcmp(arg, "-O0") == 0) {
      _optimize = false;
      optimize_given = true;
    } else if (std::strcmp(arg, "-syntax") == 0) {
      if (i + 1 < argc) syntax_select(argv[++i]);
    } else if (std::strcmp(arg, "-alocal") == 0) {
      _syntax_alocal = true;
    } else if (std::strcmp(arg, "-dump") == 0) {
      if (dump_path) error("dump name already defined");
      if (i + 1 < argc) dump_path = argv[++i];
    } else if (std::strcmp(arg, "-I") == 0) {
      if (i + 1 < argc) source_add_include_dir(argv[++i]);
    } else if (std::strcmp(arg, "-D") == 0) {
      if (i + 1 < argc) define(argv[++i]);
    } else if (std::strcmp(arg, "-deps") == 0) {
      if (deps_path) error("deps name already defined");
      if (i + 1 < argc) deps_path = argv[++i];
    } else if (std::strcmp(arg, "--version") == 0) {
      print_version(program);
      as_exit(0);
    } else {
      if (source_path) error("source file name already defined");
      source_path = arg;
    }
  }
  if (!optimize_given) _optimize = _syntax.optimize_default;
  if (!obj_path) obj_path = "a.obj";
  if (!source_path) help();
  if (_syntax_alocal && !_syntax.token) error("-alocal is not read in this syntax");
  out_open(obj_path, dump_path);
  parse(source_path);
  // Known once the whole source is read; it appears together with the
  // object file, and like it not at all after an error.
  if (deps_path) deps_write(deps_path, obj_path);
  out_close();
  return 0;
}

}  // namespace krel::as

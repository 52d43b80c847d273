// A stand-in for the kit's programs in builder tests: appends its argument
// vector to a log and ends with the status the test asked for.
//
// KREL_STANDIN_LOG   file that receives one line per call, the arguments
//                    (argv[0] first) separated by the byte 0x1f
// KREL_STANDIN_FAIL  "NAME=STATUS" or "NAME=signal": the program whose file
//                    name is NAME ends with STATUS, or kills itself
// An argument after "-o" is created as an empty file, like a real output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* log = std::getenv("KREL_STANDIN_LOG");
  if (log != nullptr) {
    std::FILE* f = std::fopen(log, "a");
    if (f == nullptr) return 99;
    for (int i = 0; i < argc; ++i) {
      if (i > 0) std::fputc(0x1f, f);
      std::fputs(argv[i], f);
    }
    std::fputc('\n', f);
    std::fclose(f);
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (std::FILE* out = std::fopen(argv[i + 1], "w")) std::fclose(out);
    }
  }
  const char* fail = std::getenv("KREL_STANDIN_FAIL");
  if (fail != nullptr) {
    std::string name = argv[0];
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string rule = fail;
    std::size_t eq = rule.find('=');
    if (eq != std::string::npos && rule.substr(0, eq) == name) {
      std::string what = rule.substr(eq + 1);
      if (what == "signal") std::raise(SIGKILL);
      return std::atoi(what.c_str());
    }
  }
  return 0;
}

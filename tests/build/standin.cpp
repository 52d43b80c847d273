// A stand-in for the kit's programs in builder tests: appends its argument
// vector to a log and ends with the status the test asked for.
//
// KREL_STANDIN_LOG   file that receives one line per call, the arguments
//                    (argv[0] first) separated by the byte 0x1f
// KREL_STANDIN_FAIL  "NAME=STATUS" or "NAME=signal": the program whose file
//                    name is NAME ends with STATUS, or kills itself
// An argument after "-o" is created as an empty file, like a real output.
//
// When the last argument is a readable file (an assembler's source), its
// lines steer the run, so one test can give each source its own behaviour:
//   include NAME     NAME is read as well (it goes into the -deps file)
//   out TEXT         TEXT and a line feed on stdout; err TEXT: on stderr
//   sleep MS         wait MS milliseconds
//   exit STATUS      end with STATUS (after the outputs are written)
//   running DIR      count the stand-ins running at once with marker
//                    files in DIR; the highest count goes to DIR/max-PID
//   touch NAME       NAME is written as well (an empty file), as a dump or
//                    symbol file would be
//   stamp            the files written get the modification time of the
//                    newest file read: the last argument, the included
//                    files and every other argument that names a file and
//                    is no output, as if the run had ended within the
//                    file clock's step
// "-deps FILE" gets "OBJECT: SOURCE INCLUDE..." once the run succeeds.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
  namespace fs = std::filesystem;
  std::string object, deps;
  std::vector<std::string> written, inputs;
  for (int i = 1; i < argc; ++i) {
    bool output_option = false;
    for (const char* option : {"-o", "-dump", "-deps", "-sym", "-lst", "-map"})
      if (std::strcmp(argv[i], option) == 0) output_option = true;
    if (output_option && i + 1 < argc) {
      if (std::strcmp(argv[i], "-o") == 0) {
        object = argv[i + 1];
        if (std::FILE* out = std::fopen(argv[i + 1], "w")) std::fclose(out);
        written.push_back(object);
      }
      if (std::strcmp(argv[i], "-deps") == 0) deps = argv[i + 1];
      ++i;
    } else {
      inputs.push_back(argv[i]);
    }
  }
  bool stamp = false;
  int status = 0;
  std::vector<std::string> read;
  if (argc > 1) {
    std::ifstream source(argv[argc - 1]);
    if (source) read.push_back(argv[argc - 1]);
    std::string line;
    while (std::getline(source, line)) {
      std::size_t space = line.find(' ');
      std::string word = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
      if (word == "include") read.push_back(rest);
      if (word == "out") std::printf("%s\n", rest.c_str());
      if (word == "err") std::fprintf(stderr, "%s\n", rest.c_str());
      if (word == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
      if (word == "exit") status = std::atoi(rest.c_str());
      if (word == "touch") {
        std::ofstream{rest};
        written.push_back(rest);
      }
      if (word == "stamp") stamp = true;
      if (word == "running") {
        fs::path mark = fs::path(rest) / ("run-" + std::to_string(getpid()));
        std::ofstream(mark).put('x');
        int most = 0;
        for (int k = 0; k < 20; ++k) {
          int now = 0;
          for (const auto& e : fs::directory_iterator(rest))
            if (e.path().filename().string().rfind("run-", 0) == 0) ++now;
          if (now > most) most = now;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fs::remove(mark);
        std::ofstream(fs::path(rest) / ("max-" + std::to_string(getpid()))) << most;
      }
    }
  }
  if (stamp) {
    inputs.insert(inputs.end(), read.begin(), read.end());
    std::error_code ec;
    fs::file_time_type newest = fs::file_time_type::min();
    for (const std::string& in : inputs) {
      fs::file_time_type t = fs::last_write_time(in, ec);
      if (!ec && fs::is_regular_file(in) && t > newest) newest = t;
    }
    for (const std::string& out : written) fs::last_write_time(out, newest, ec);
  }
  std::fflush(stdout);
  if (status == 0 && !deps.empty()) {
    std::ofstream out(deps);
    out << object << ":";
    for (const std::string& name : read) out << " " << name;
    out << "\n";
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
  return status;
}

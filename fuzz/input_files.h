// The fuzz targets that read object files: one fuzz input split at a marker
// line into temporary input files, and the run of a program in-process.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace krel::fuzz {

// Separates the input files inside one fuzz input; also in link.dict.
constexpr std::string_view FILE_MARK = "\n#KRELOBJ\n";
constexpr size_t FILES_MAX = 8;

// A temporary file of this process, named after the target (TAG).
inline std::string temp_name(std::string_view tag, const std::string& what) {
  return (std::filesystem::temp_directory_path() /
          ("krel_fuzz_" + std::string(tag) + "_" + std::to_string(getpid()) + "_" + what))
      .string();
}

inline bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

// Writes the pieces of REST between marker lines to FILES_MAX files at most
// (the last takes the rest) and appends their names to FILES; false when a
// file cannot be written.
inline bool split_input(std::string_view tag, std::string_view rest, std::vector<std::string>& files) {
  while (files.size() < FILES_MAX) {
    size_t at = files.size() + 1 == FILES_MAX ? std::string_view::npos : rest.find(FILE_MARK);
    std::string path = temp_name(tag, std::to_string(files.size()) + ".obj");
    if (!write_file(path, rest.substr(0, at))) return false;
    files.push_back(path);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + FILE_MARK.size());
  }
  return true;
}

// Runs MAIN on ARGS; the target's exit function throws ENDED (with its
// status) where the program would end the process.
template <class Ended, class Main>
int run_main(Main main, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    return main(static_cast<int>(args.size()), argv.data());
  } catch (const Ended& e) {
    return e.status;
  }
}

}  // namespace krel::fuzz

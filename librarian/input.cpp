// Reads the tool's inputs whole: an object file is split at its FILENAME and
// END OF FILE records into modules, a library is taken apart by its index.
#include "input.h"
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include "diag.h"

namespace krel::lib {

static std::vector<uint8_t> read_all(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) error("can't open file: %s", path);
  std::vector<uint8_t> bytes;
  uint8_t buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) error("can't open file: %s", path);
  return bytes;
}

static std::vector<Member> read_library(const char* path, const std::vector<uint8_t>& file) {
  uint32_t count, index_size, index_crc;
  std::vector<LibraryModule> mods;
  if (!library_read_head(file.data(), file.size(), count, index_size, index_crc) ||
      !library_read_index(file.data() + LIBRARY_HEAD_SIZE, index_size, count, index_crc, file.size(), mods))
    error("damaged library: %s", path);
  std::vector<Member> out;
  for (LibraryModule& m : mods) {
    const uint8_t* at = file.data() + m.offset;
    if (!library_check_module(m, at)) error("damaged library: %s", path);
    out.push_back({std::move(m), std::vector<uint8_t>(at, at + m.size)});
  }
  return out;
}

// Only whole modules of whole records: a file that the assemblers could not
// have written (records outside a module, a module without its end, a cut
// record) is refused rather than guessed at.
static std::vector<Member> read_object(const char* path, const std::vector<uint8_t>& file) {
  std::vector<Member> out;
  size_t at = 0;
  Member* cur = nullptr;
  size_t start = 0;
  std::unordered_set<std::string> exported;
  while (at < file.size()) {
    if (file.size() - at < RECORD_HEAD_SIZE) error("not an object file: %s", path);
    size_t length = file[at + 1];
    if (file.size() - at - RECORD_HEAD_SIZE < length) error("not an object file: %s", path);
    int type = file[at];
    std::string_view name = library_record_name(file.data() + at + RECORD_HEAD_SIZE, length);
    if (!cur) {
      if (type != RT_FILENAME) error("not an object file: %s", path);
      cur = &out.emplace_back();
      cur->entry.name = name;
      start = at;
      exported.clear();
    } else if (type == RT_FILENAME) {
      error("not an object file: %s", path);
    } else if (type >= RT_CPU_8080 && type <= RT_CPU_8086) {
      auto& cpus = cur->entry.cpus;
      if (std::find(cpus.begin(), cpus.end(), type) == cpus.end()) cpus.push_back(static_cast<uint8_t>(type));
    } else if (type == RT_EXPORT) {
      if (exported.emplace(name).second) cur->entry.globals.emplace_back(name);
    }
    at += RECORD_HEAD_SIZE + length;
    if (type == RT_END_OF_FILE) {
      cur->bytes.assign(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(at));
      cur = nullptr;
    }
  }
  if (cur || out.empty()) error("not an object file: %s", path);
  return out;
}

std::vector<Member> input_read(const char* path) {
  std::vector<uint8_t> file = read_all(path);
  if (library_is_head(file.data(), file.size())) return read_library(path, file);
  return read_object(path, file);
}

}  // namespace krel::lib

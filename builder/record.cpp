// The build record: one text file per project of entries, each an output,
// the command line that made it and the stamps of its files, closed by a
// check sum of everything before it. Anything that does not read back
// exactly (another format, a cut or edited file) makes the whole record
// count as empty, so a damaged record only ever makes a build run more.
#include "record.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "outfile.h"

namespace krel::build {

namespace {

struct Entry {
  std::string command;
  std::vector<StampedFile> files;
};

std::string _record_file;               // the record of the open project
std::map<std::string, Entry> _entries;  // by output
bool _changed = false;

constexpr std::string_view record_head = "krelbuild record 1\n";

std::uint64_t check_sum(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// A text as "LENGTH:TEXT", so that names may hold any byte.
void put_text(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

// Reads the record's text; every read checks what is left of it.
struct Reader {
  std::string_view text;
  bool ok = true;

  bool literal(std::string_view word) {
    if (!ok || text.substr(0, word.size()) != word) return ok = false;
    text.remove_prefix(word.size());
    return true;
  }
  // A decimal number of at most 19 digits, "-" before it when negative.
  long long number() {
    bool negative = literal_if("-");
    std::size_t n = 0;
    unsigned long long value = 0;
    while (ok && n < text.size() && n < 19 && text[n] >= '0' && text[n] <= '9')
      value = value * 10 + static_cast<unsigned>(text[n++] - '0');
    if (n == 0 || value > 9223372036854775807ull) ok = false;
    if (!ok) return 0;
    text.remove_prefix(n);
    return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
  }
  bool literal_if(std::string_view word) {
    if (!ok || text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
  }
  std::string_view counted() {
    long long size = number();
    if (!literal(":")) return {};
    if (size < 0 || static_cast<unsigned long long>(size) > text.size()) {
      ok = false;
      return {};
    }
    std::string_view got = text.substr(0, static_cast<std::size_t>(size));
    text.remove_prefix(static_cast<std::size_t>(size));
    return got;
  }
};

bool parse(std::string_view text, std::map<std::string, Entry>& entries) {
  // The last line is "sum HEX" over all before it.
  if (text.size() < 22 || text.back() != '\n') return false;
  std::size_t last = text.rfind('\n', text.size() - 2);
  if (last == std::string_view::npos) return false;
  std::string_view body = text.substr(0, last + 1), tail = text.substr(last + 1);
  char sum[32];
  std::snprintf(sum, sizeof sum, "sum %016llx\n", static_cast<unsigned long long>(check_sum(body)));
  if (tail != sum) return false;
  Reader r{body};
  r.literal(record_head);
  while (r.ok && !r.text.empty()) {
    r.literal("run ");
    std::string output(r.counted());
    r.literal(" ");
    Entry entry;
    entry.command = r.counted();
    r.literal(" ");
    long long count = r.number();
    r.literal("\n");
    // Each file takes more than one byte of the text: a count beyond that
    // is no record of ours.
    if (!r.ok || count < 0 || static_cast<unsigned long long>(count) > r.text.size()) return false;
    for (long long i = 0; i < count && r.ok; ++i) {
      StampedFile f;
      r.literal("file ");
      f.stamp.mtime = r.number();
      r.literal(" ");
      f.stamp.size = r.number();
      r.literal(" ");
      f.path = r.counted();
      r.literal("\n");
      entry.files.push_back(std::move(f));
    }
    entries[output] = std::move(entry);
  }
  return r.ok;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Wraps rather than overflows for times far from ours.
  std::uint64_t ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return FileStamp{static_cast<long long>(ns), static_cast<long long>(st.st_size)};
}

std::string record_path(std::string_view project) {
  std::size_t slash = project.rfind('/');
  std::string folder = slash == std::string_view::npos ? "" : std::string(project.substr(0, slash + 1));
  std::string_view name = slash == std::string_view::npos ? project : project.substr(slash + 1);
  return folder + "." + std::string(name) + ".buildlog";
}

void record_open(const std::string& project_path) {
  _record_file = record_path(project_path);
  _entries.clear();
  _changed = false;
  std::FILE* f = std::fopen(_record_file.c_str(), "rb");
  if (f == nullptr) return;
  std::string text;
  char buffer[1 << 14];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || !parse(text, _entries)) _entries.clear();
}

bool record_matches(const std::string& output, const std::string& command, const std::vector<std::string>& files) {
  auto found = _entries.find(output);
  if (found == _entries.end() || found->second.command != command) return false;
  const std::vector<StampedFile>& recorded = found->second.files;
  if (recorded.size() != files.size()) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (recorded[i].path != files[i]) return false;
    std::optional<FileStamp> now = file_stamp(files[i]);
    if (!now || !(*now == recorded[i].stamp)) return false;
  }
  return true;
}

void record_forget(const std::string& output) {
  if (_entries.erase(output) > 0) _changed = true;
}

void record_put(const std::string& output, const std::string& command, std::vector<StampedFile> files) {
  _entries[output] = Entry{command, std::move(files)};
  _changed = true;
}

void record_save() {
  if (!_changed || _record_file.empty()) return;
  _changed = false;
  std::string text(record_head);
  for (const auto& [output, entry] : _entries) {
    text += "run ";
    put_text(text, output);
    text += ' ';
    put_text(text, entry.command);
    text += ' ' + std::to_string(entry.files.size()) + '\n';
    for (const StampedFile& f : entry.files) {
      text += "file " + std::to_string(f.stamp.mtime) + ' ' + std::to_string(f.stamp.size) + ' ';
      put_text(text, f.path);
      text += '\n';
    }
  }
  char sum[32];
  std::snprintf(sum, sizeof sum, "sum %016llx\n", static_cast<unsigned long long>(check_sum(text)));
  text += sum;
  OutFile out;
  if (!out.open(_record_file)) return;
  std::fwrite(text.data(), 1, text.size(), out.stream());
  if (!out.commit()) return;
}

}  // namespace krel::build

// Listing writer: collects what the output pass writes, line by line of the
// sources, and prints it with the text of each line once the link is done.
#include "listing.h"
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "diag.h"
#include "outfile.h"

namespace krel::link {

bool _listing = false;

namespace {

constexpr int BYTES_PER_LINE = 8;

struct Entry {
  const std::string* file;
  int64_t line;
  int64_t at;
  size_t first;     // index of the first byte in _bytes
  size_t count;     // bytes written (reported ones)
  int64_t times;    // rounds of times, 1 for a plain line
  int64_t reserve;  // fill bytes of a reservation, else 0
  int fill;         // the byte they hold
};

struct Listing {
  OutFile file;
  std::vector<Entry> entries;
  std::vector<uint8_t> bytes;
  std::map<std::string, std::unique_ptr<std::string>> files;  // names seen
  // Line numbers are 16 bits in the records: a number that falls far back
  // within one file continues above 65535.
  const std::string* last_file = nullptr;
  int last16 = -1;
  int64_t wraps = 0;
};

Listing& listing() {
  static Listing* l = new Listing;
  return *l;
}

const std::string* file_of(Listing& l, const char* name) {
  if (l.last_file && *l.last_file == name) return l.last_file;
  auto& slot = l.files[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}

int64_t line_of(Listing& l, const std::string* file, int line) {
  int line16 = line & 0xffff;
  if (file != l.last_file) {
    l.last_file = file;
    l.wraps = 0;
  } else if (l.last16 >= 0 && line16 + 0x8000 < l.last16) {
    l.wraps++;
  }
  l.last16 = line16;
  return line16 + l.wraps * 0x10000;
}

Entry& entry_for(Listing& l, const char* name, int line, int64_t at, int64_t times) {
  const std::string* file = file_of(l, name);
  int64_t n = line_of(l, file, line);
  if (!l.entries.empty()) {
    Entry& e = l.entries.back();
    if (e.file == file && e.line == n && e.times == times && e.reserve == 0 &&
        e.at + static_cast<int64_t>(e.count) == at)
      return e;
  }
  l.entries.push_back({file, n, at, l.bytes.size(), 0, times, 0, 0});
  return l.entries.back();
}

// The lines of one source file, read once; none when it cannot be read.
struct Source {
  bool ok = false;
  std::string text;
  std::vector<size_t> starts;  // offset of every line
};

const Source& source_of(std::map<const std::string*, Source>& cache, const std::string* name) {
  auto [it, fresh] = cache.try_emplace(name);
  Source& s = it->second;
  if (!fresh) return s;
  std::FILE* f = std::fopen(name->c_str(), "rb");
  if (!f) return s;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.text.append(buf, n);
  s.ok = !std::ferror(f);
  std::fclose(f);
  s.starts.push_back(0);
  for (size_t i = 0; i < s.text.size(); i++)
    if (s.text[i] == '\n') s.starts.push_back(i + 1);
  return s;
}

// The text of line n (from 1), without its line end; false when missing.
bool line_text(const Source& s, int64_t n, std::string* out) {
  if (!s.ok || n < 1 || static_cast<uint64_t>(n) > s.starts.size()) return false;
  size_t from = s.starts[static_cast<size_t>(n - 1)];
  if (from >= s.text.size() && static_cast<size_t>(n) == s.starts.size()) return false;
  size_t to = s.text.find('\n', from);
  if (to == std::string::npos) to = s.text.size();
  if (to > from && s.text[to - 1] == '\r') to--;
  out->assign(s.text, from, to - from);
  return true;
}

}  // namespace

void lst_open(const char* path) {
  Listing& l = listing();
  if (!l.file.open(path)) error("can't create file: %s", path);
  _listing = true;
}

void lst_bytes(const char* file, int line, int64_t at, const uint8_t* bytes, int count, int64_t times) {
  if (count <= 0) return;
  Listing& l = listing();
  Entry& e = entry_for(l, file ? file : "", line, at, times);
  l.bytes.insert(l.bytes.end(), bytes, bytes + count);
  e.count += static_cast<size_t>(count);
}

void lst_reserve(const char* file, int line, int64_t at, int64_t count, int64_t times, int fill) {
  if (count <= 0) return;
  Listing& l = listing();
  const std::string* f = file_of(l, file ? file : "");
  l.entries.push_back({f, line_of(l, f, line), at, l.bytes.size(), 0, times, count, fill});
}

void lst_module() {
  Listing& l = listing();
  l.last_file = nullptr;
  l.last16 = -1;
  l.wraps = 0;
}

void lst_write() {
  if (!_listing) return;
  Listing& l = listing();
  std::FILE* f = l.file.stream();
  int64_t top = 0;
  for (const Entry& e : l.entries) {
    int64_t span = e.reserve ? e.reserve : static_cast<int64_t>(e.count);
    if (e.at + span * e.times > top) top = e.at + span * e.times;
  }
  int width = 4;
  while (width < 16 && (top - 1) >> (4 * width) > 0) width++;
  // The position column as wide as its widest entry.
  std::vector<std::string> where(l.entries.size());
  size_t where_width = 0;
  for (size_t i = 0; i < l.entries.size(); i++) {
    const Entry& e = l.entries[i];
    where[i] = *e.file + ":" + std::to_string(e.line);
    if (e.times > 1) where[i] += " (" + std::to_string(e.times) + " times)";
    if (where[i].size() > where_width) where_width = where[i].size();
  }
  std::map<const std::string*, Source> sources;
  std::string text;
  for (size_t i = 0; i < l.entries.size(); i++) {
    const Entry& e = l.entries[i];
    if (!line_text(source_of(sources, e.file), e.line, &text))
      text = "<" + *e.file + ":" + std::to_string(e.line) + ">";
    const int ww = static_cast<int>(where_width);
    if (e.reserve) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02x", e.fill & 0xff);
      std::string zeros = "(" + std::to_string(e.reserve) + (e.fill ? std::string(" bytes of ") + byte : " zero bytes") + ")";
      std::fprintf(f, "%0*llX  %-23s  %-*s  %s\n", width, static_cast<unsigned long long>(e.at),
                   zeros.c_str(), ww, where[i].c_str(), text.c_str());
      continue;
    }
    for (size_t k0 = 0; k0 < e.count; k0 += BYTES_PER_LINE) {
      char hex[BYTES_PER_LINE * 3 + 1] = "";
      size_t n = e.count - k0 < BYTES_PER_LINE ? e.count - k0 : BYTES_PER_LINE;
      for (size_t k = 0; k < n; k++)
        std::snprintf(hex + 3 * k, 4, k + 1 < n ? "%02x " : "%02x", l.bytes[e.first + k0 + k]);
      unsigned long long at = static_cast<unsigned long long>(e.at) + k0;
      if (k0 == 0)
        std::fprintf(f, "%0*llX  %-23s  %-*s  %s\n", width, at, hex, ww, where[i].c_str(), text.c_str());
      else
        std::fprintf(f, "%0*llX  %s\n", width, at, hex);
    }
  }
  if (!l.file.close()) error("can't write file: %s", l.file.path());
}

void lst_clear() {
  Listing& l = listing();
  l.file.discard();
  l.entries.clear();
  l.bytes.clear();
  l.files.clear();
  l.last_file = nullptr;
  l.last16 = -1;
  l.wraps = 0;
  _listing = false;
}

}  // namespace krel::link

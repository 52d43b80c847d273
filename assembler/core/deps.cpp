// Dependency file: one make-format line naming the object file and the
// files it was made from, each once, in the order they were first opened.
#include "deps.h"
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include "diag.h"
#include "outfile.h"
#include "source.h"

namespace krel::as {

namespace {

OutFile _deps_file;

// A name as make and ninja read it: blanks and '#' behind a backslash,
// '$' doubled.
void deps_escaped(std::string& line, std::string_view name) {
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '#') line += '\\';
    if (c == '$') line += '$';
    line += c;
  }
}

}  // namespace

void deps_write(const char* path, const char* object) {
  std::string line;
  deps_escaped(line, object);
  line += ':';
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : _source_opened) {
    if (!seen.insert(name).second) continue;
    line += ' ';
    deps_escaped(line, name);
  }
  line += '\n';
  if (!_deps_file.open(path)) error("can't create file: %s", path);
  std::fwrite(line.data(), 1, line.size(), _deps_file.stream());
}

}  // namespace krel::as

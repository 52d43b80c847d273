// Project file reader of krelbuild: a character state machine that fills
// the section and key lists, newest entries first, with hash indexes by name.
#include "cfg.h"

#include <cctype>
#include <deque>
#include <memory>

#include "diag.h"

namespace krel::build {

ProjectSection* _section = nullptr;

namespace {

// Entries live in deques so their addresses stay fixed while the lists grow.
std::deque<ProjectSection> _section_store;
std::deque<ProjectKey> _key_store;
// Sections by their length-prefixed name and sub-name (names may hold any
// byte, so no separator character can be trusted).
std::unordered_map<std::string, ProjectSection*> _section_index;

std::string section_id(std::string_view name, std::string_view sub) {
  std::string id = std::to_string(name.size());
  id += ':';
  id += name;
  id += sub;
  return id;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view text) { return rtrim(ltrim(text)); }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

enum class State { line_start, section_name, sub_name, key, value };

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string_view ltrim(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  return text.substr(i);
}

std::string_view rtrim(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && is_space(text[n - 1])) --n;
  return text.substr(0, n);
}

ProjectSection* add_section(std::string_view name, std::string_view sub) {
  name = trim(name);
  sub = trim(sub);
  std::string id = section_id(name, sub);
  auto found = _section_index.find(id);
  if (found != _section_index.end()) return found->second;
  ProjectSection& s = _section_store.emplace_back();
  s.name = name;
  s.sub = sub;
  s.keys = nullptr;
  s.next = _section;
  _section = &s;
  _section_index.emplace(std::move(id), &s);
  return &s;
}

void set_key(ProjectSection* section, std::string_view key, std::string_view value) {
  if (section == nullptr)
    build_error("error: can't add key without section: %s\n", std::string(key).c_str());
  key = trim(key);
  value = trim(value);
  auto found = section->index.find(key);
  if (found != section->index.end()) {
    found->second->value = value;
    return;
  }
  ProjectKey& k = _key_store.emplace_back();
  k.key = key;
  k.value = value;
  k.next = section->keys;
  section->keys = &k;
  section->index.emplace(k.key, &k);
}

ProjectSection* get_section(std::string_view name, std::string_view sub) {
  auto found = _section_index.find(section_id(name, sub));
  return found == _section_index.end() ? nullptr : found->second;
}

std::string_view get_value(std::string_view name, std::string_view sub, std::string_view key) {
  // Sections and keys are unique by name, so the first match is the only one.
  ProjectSection* s = get_section(name, sub);
  if (s == nullptr) return {};
  auto found = s->index.find(key);
  return found == s->index.end() ? std::string_view{} : std::string_view(found->second->value);
}

bool get_value_bool(std::string_view name, std::string_view sub, std::string_view key) {
  std::string_view v = get_value(name, sub, key);
  return equal_nocase(v, "yes") || equal_nocase(v, "true") || v == "1" || equal_nocase(v, "enable");
}

void cfg_read(std::FILE* file) {
  State state = State::line_start;
  std::string name;   // section name or key
  std::string value;  // sub-name or value
  name.reserve(cfg_text_max + 1);
  value.reserve(cfg_text_max + 1);
  ProjectSection* current = nullptr;

  for (;;) {
    if (name.size() > cfg_text_max) build_error("error: key size overflow: %s\n", name.c_str());
    if (value.size() > cfg_text_max)
      build_error("error: value size overflow: %s = %s\n", name.c_str(), value.c_str());
    int c = std::getc(file);
    if (c == ';' || c == '#') {
      // A comment runs to the line feed, which is then read as usual.
      do c = std::getc(file);
      while (c != '\n' && c != EOF);
    }
    if (c == EOF) break;
    const char ch = static_cast<char>(c);
    switch (state) {
      case State::line_start:
        name.clear();
        value.clear();
        if (ch == '[') {
          state = State::section_name;
        } else if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
          name += ch;
          state = State::key;
        }
        break;
      case State::section_name:
        if (ch == ':') {
          state = State::sub_name;
        } else if (ch == ']') {
          current = add_section(name, {});
          state = State::line_start;
        } else {
          name += ch;
        }
        break;
      case State::sub_name:
        if (ch == ']') {
          current = add_section(name, value);
          state = State::line_start;
        } else {
          value += ch;
        }
        break;
      case State::key:
        if (ch == '=') {
          state = State::value;
        } else if (ch == '\n' || ch == '\r') {
          set_key(current, name, {});
          state = State::line_start;
        } else {
          name += ch;
        }
        break;
      case State::value:
        if (ch == '\n' || ch == '\r') {
          set_key(current, name, value);
          state = State::line_start;
        } else {
          value += ch;
        }
        break;
    }
  }

  // The end of the file closes whatever is open.
  switch (state) {
    case State::line_start: break;
    case State::section_name:
    case State::sub_name: add_section(name, value); break;
    case State::key:
    case State::value: set_key(current, name, value); break;
  }
}

void cfg_process(const char* path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
  if (!file) build_error("error: can't open file: %s\n", path);
  static char buffer[1 << 16];
  std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
  cfg_read(file.get());
}

void cfg_reset() {
  _section = nullptr;
  _section_index.clear();
  _section_store.clear();
  _key_store.clear();
}

}  // namespace krel::build

// Source reader: one byte of look-ahead, line and column counting (a tab
// counts four columns), and the backslash escapes of literals. Included
// files and macro expansions sit on the same stack as the source file.
#include "source.h"
#include <sys/stat.h>
#include <cstdint>
#include <cstring>
#include <new>
#include <deque>
#include <unordered_map>
#include <vector>
#include "diag.h"
#include "token.h"

namespace krel::as {

SourceFile* _sources[SOURCE_STACK_MAX] = {};
int _sources_current = -1;
SourceFile* _source = nullptr;
std::vector<std::string> _source_opened;

namespace {

// Names that Tokens point at, for the whole run.
std::deque<std::string> _names;
std::vector<std::string> _include_dirs;

// Where a macro expansion was called from, by the name its Tokens carry.
struct Origin {
  std::string macro;
  const char* file;
  int line, column;
};
std::unordered_map<const char*, Origin> _origins;

// Files bigger than the linker's image cannot be placed anyway.
constexpr long INCBIN_MAX = 16L * 1024 * 1024;

const char* keep_name(const std::string& name) {
  _names.push_back(name);
  return _names.back().c_str();
}

int open_files() {
  int n = 0;
  for (int i = 0; i <= _sources_current; ++i) n += _sources[i]->is_file;
  return n;
}

void push(SourceFile* file) {
  if (_sources_current + 1 >= SOURCE_STACK_MAX) error("source files list overflow");
  _sources[++_sources_current] = file;
  _source = file;
}

bool regular_file(const std::string& path, struct stat* st) {
  return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// The path of an include or incbin file: as written when absolute, else
// beside the including file, then in each include folder.
std::string find_file(const Token* at, const std::string& name, struct stat* st, bool beside_including = true) {
  std::vector<std::string> tries;
  if (!name.empty() && name[0] == '/') {
    tries.push_back(name);
  } else {
    const std::string& base = _source->name;
    size_t slash = base.rfind('/');
    tries.push_back(slash == std::string::npos || !beside_including ? name : base.substr(0, slash + 1) + name);
    for (const std::string& dir : _include_dirs)
      tries.push_back(dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name);
  }
  for (const std::string& path : tries)
    if (regular_file(path, st)) return path;
  error_expr(at, "can't open file: %s", name.c_str());
}

// Room for a text of size bytes, its end marker and the padding; none when
// memory runs out (a file too big for it), which the caller reports.
std::unique_ptr<unsigned char[]> text_block(size_t size) {
  if (size > SIZE_MAX / 2) return nullptr;
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size + 1 + SOURCE_TEXT_PADDING]);
}

// Makes the first size bytes of f's text all of it.
void end_text(SourceFile* f, size_t size) {
  std::memset(&f->text[size], 0, 1 + SOURCE_TEXT_PADDING);
  f->at = f->text.get();
  f->end = f->at + size;
}

// The text of f: a copy of the size bytes at p.
void set_text(SourceFile* f, const void* p, size_t size) {
  f->text = text_block(size);
  if (!f->text) error("out of memory.");
  if (size) std::memcpy(f->text.get(), p, size);
  end_text(f, size);
}

// Points the look-ahead at the first char of the text and counts it.
int start(SourceFile* f) {
  f->at = f->text.get();
  return source_took(f, *f->at);
}

}  // namespace

int source_took_special(SourceFile* f, int c) {
  if (c == '\n' && ++f->line == f->end_line) f->line = f->first_line;
  if (c == '\n' || c == '\r') f->column = 0;
  else if (c == '\t') f->column = static_cast<int>(static_cast<unsigned>(f->column) + 4u);
  else f->column = static_cast<int>(static_cast<unsigned>(f->column) + 1u);
  return static_cast<signed char>(c);
}

void source_unread(const std::string& text, int line, int column) {
  if (text.empty()) return;
  SourceFile* f = _source;
  size_t n = text.size();
  if (static_cast<size_t>(f->at - f->text.get()) >= n && std::memcmp(f->at - n, text.data(), n) == 0) {
    f->at -= n;  // the chars just read: the look-ahead steps back over them
  } else {
    // Other chars: they go before the current char, and the rest follows.
    std::string rest = text;
    rest.push_back(static_cast<char>(*f->at));
    if (f->at != f->end) rest.append(reinterpret_cast<const char*>(f->at + 1), f->end - f->at - 1);
    set_text(f, rest.data(), rest.size());
  }
  f->line = line;
  f->column = column;
}

int source_escape_value(int c) {
  switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return c;
  }
}

int source_getescapec() {
  int c = *_source->at;
  if (c == '\\') {
    source_nextc();
    c = source_escape_value(*_source->at);
  }
  return static_cast<signed char>(c);
}

int source_open(const char* path) {
  if (_sources_current < 0) {
    _names.clear();
    _origins.clear();
  }
  if (open_files() >= SOURCE_FILES_MAX) error("source files list overflow");
  SourceFile* file = new SourceFile;
  file->name = path;
  file->token_name = keep_name(file->name);
  std::FILE* in = std::fopen(path, "r");
  if (!in) {
    delete file;
    error("can't open file: %s", path);  // nothing read yet: no position
  }
  file->is_file = true;
  struct stat st;
  size_t size = 0, room = 1 << 12;
  if (::fstat(fileno(in), &st) == 0) {
    file->dev = st.st_dev;
    file->ino = st.st_ino;
    // One byte more than the size: the read that finds the end is the first.
    if (st.st_size > 0) room = static_cast<size_t>(st.st_size) + 1;
  }
  // The whole file at once; a read that fails ends the text there, and so
  // does a NUL byte, which the scanner takes for the end: nothing after it
  // is ever read, so an endless input (/dev/zero) stops there too.
  file->text = text_block(room);
  for (;;) {
    if (!file->text) {
      std::fclose(in);
      delete file;
      error("out of memory.");  // a message and status 1, not an abort
    }
    size_t got = std::fread(file->text.get() + size, 1, room - size, in);
    bool nul = std::memchr(file->text.get() + size, 0, got) != nullptr;
    size += got;
    if (size < room || nul) break;
    // The file grew since it was looked at (or is a pipe): more room.
    std::unique_ptr<unsigned char[]> bigger = text_block(room * 2);
    if (bigger) std::memcpy(bigger.get(), file->text.get(), size);
    file->text = std::move(bigger);
    room *= 2;
  }
  end_text(file, size);
  std::fclose(in);
  // Opening the outermost file starts a run, so the list of opened files
  // starts afresh.
  if (_sources_current < 0) _source_opened.clear();
  _source_opened.push_back(path);
  push(file);
  file->line = 1;
  file->column = 0;
  return start(file);
}

void source_close() {
  delete _source;
  _sources[_sources_current--] = nullptr;
  _source = _sources_current >= 0 ? _sources[_sources_current] : nullptr;
}

void source_add_include_dir(const std::string& dir) { _include_dirs.push_back(dir); }

void source_clear_include_dirs() { _include_dirs.clear(); }

void source_include(const Token* at, const std::string& name, bool beside_including) {
  struct stat st;
  std::string path = find_file(at, name, &st, beside_including);
  for (int i = 0; i <= _sources_current; ++i) {
    const SourceFile* f = _sources[i];
    if (f->is_file && f->dev == st.st_dev && f->ino == st.st_ino) error_expr(at, "include loop: %s", path.c_str());
  }
  if (open_files() >= SOURCE_FILES_MAX) error_expr(at, "include nesting too deep.");
  source_open(path.c_str());
}

std::string source_read_binary(const Token* at, const std::string& name) {
  struct stat st;
  std::string path = find_file(at, name, &st);
  if (st.st_size > INCBIN_MAX) error_expr(at, "incbin file too large: %s", path.c_str());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) error_expr(at, "can't open file: %s", name.c_str());
  _source_opened.push_back(path);
  std::string bytes;
  char buffer[1 << 14];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    bytes.append(buffer, n);
    if (static_cast<long>(bytes.size()) > INCBIN_MAX) {
      std::fclose(f);
      error_expr(at, "incbin file too large: %s", path.c_str());
    }
  }
  std::fclose(f);
  return bytes;
}

bool source_is_outermost() { return _sources_current == 0; }

std::string source_line_word() {
  SourceFile* f = _source;
  int line = f->line, column = f->column;
  std::string consumed, word;
  while (*f->at == ' ' || *f->at == '\t' || *f->at == '\r') {
    consumed.push_back(static_cast<char>(*f->at));
    source_nextc();
  }
  auto word_char = [](int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  };
  while (word_char(*f->at) && word.size() < TOKEN_TEXT_MAX) {
    consumed.push_back(static_cast<char>(*f->at));
    word.push_back(static_cast<char>(*f->at));
    source_nextc();
  }
  // A word before a colon is a label: it is returned with the colon.
  std::string blanks;
  while (*f->at == ' ' || *f->at == '\t') {
    blanks.push_back(static_cast<char>(*f->at));
    source_nextc();
  }
  consumed += blanks;
  if (!word.empty() && *f->at == ':') word.push_back(':');
  source_unread(consumed, line, column);
  return word;
}

bool source_line_rest(std::string* text) {
  SourceFile* f = _source;
  if (*f->at == 0) return false;
  while (*f->at != '\n' && *f->at != 0) {
    text->push_back(static_cast<char>(*f->at));
    source_nextc();
  }
  if (*f->at == '\n') {
    text->push_back('\n');
    source_nextc();
  }
  return true;
}

void source_open_expansion(const char* file, int line, const std::string& text, const char* macro,
                           const Token* called) {
  if (source_expansions() >= SOURCE_EXPANSIONS_MAX) error_expr(called, "macro nesting too deep.");
  SourceFile* f = new SourceFile;
  f->name = file;
  f->token_name = keep_name(f->name);  // one name per expansion: it finds the call
  set_text(f, text.data(), text.size());
  _origins[f->token_name] = Origin{macro, called->file_name, called->line, called->column};
  push(f);
  f->line = line;
  f->column = 0;
  start(f);
}

void source_repeat_lines(int lines) {
  if (lines <= 0) return;
  _source->first_line = _source->line;
  _source->end_line = _source->line + lines;
}

void source_open_inline(const std::string& text, const void* tag, int line, int column) {
  if (source_expansions() >= SOURCE_EXPANSIONS_MAX) error("macro nesting too deep.");
  SourceFile* below = _source;
  SourceFile* f = new SourceFile;
  f->name = below->name;
  f->token_name = below->token_name;
  f->inline_text = true;
  f->inline_tag = tag;
  set_text(f, text.data(), text.size());
  push(f);
  f->line = line;
  f->column = column - 1;  // start counts the first char
  start(f);
}

int source_expansions() {
  int n = 0;
  for (int i = 0; i <= _sources_current; ++i) n += !_sources[i]->is_file;
  return n;
}

std::string source_call_chain(const char* token_name) {
  std::vector<std::string> calls;
  for (int i = 0; i <= SOURCE_EXPANSIONS_MAX && token_name; ++i) {
    auto it = _origins.find(token_name);
    if (it == _origins.end()) break;
    const Origin& o = it->second;
    char where[32];
    std::snprintf(where, sizeof where, ":%i:%i", o.line, o.column);
    calls.push_back(" [in macro " + o.macro + " called at " + (o.file ? o.file : "") + where + "]");
    token_name = o.file;
  }
  // A deep chain shows its two innermost calls and the outermost one.
  std::string chain;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls.size() > 4 && i == 2) {
      chain += " [... " + std::to_string(calls.size() - 3) + " more]";
      i = calls.size() - 1;
    }
    chain += calls[i];
  }
  return chain;
}

}  // namespace krel::as

// Source reader: one character of look-ahead over the open source file,
// line and column counting, and backslash escapes of literals. Included
// files and macro expansions are further entries of the same stack.
#pragma once
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace krel::as {

struct Token;

struct SourceFile {
  std::FILE* file = nullptr;  // none for a macro expansion, read from `replay`
  int current = 0;   // the look-ahead byte, 0..255; 0 at the end
  int line = 0;
  int column = 0;
  std::string name;  // the path as passed to source_open
  // The name Tokens point at: it outlives the SourceFile, so a Token read
  // from an included file stays printable after the file is closed.
  const char* token_name = nullptr;
  std::string replay;      // characters read before the file's own
  size_t replay_pos = 0;
  dev_t dev = 0;           // identity of the file, for include loops
  ino_t ino = 0;
};

// Open files (32) plus macro expansions (64) on one stack.
inline constexpr int SOURCE_FILES_MAX = 32;
inline constexpr int SOURCE_EXPANSIONS_MAX = 64;
inline constexpr int SOURCE_STACK_MAX = SOURCE_FILES_MAX + SOURCE_EXPANSIONS_MAX;

extern SourceFile* _sources[SOURCE_STACK_MAX];
extern int _sources_current;
extern SourceFile* _source;
// Every path the reader opened in this run (sources, includes, incbin
// files), in order, for the dependency file.
extern std::vector<std::string> _source_opened;

int source_open(const char* path);
void source_close();
// Reads the next char and returns it as source_getc does. The common case,
// an ordinary char of a file, is inline; the rest is source_nextc_slow, and
// source_took does the counting for a char already read.
int source_nextc_slow();
int source_took(int c);
inline int source_nextc() {
  SourceFile* f = _source;
  if (f->replay_pos >= f->replay.size() && f->file) {
    int c = getc_unlocked(f->file);  // one thread: no stream lock per byte
    if (c == EOF || c == '\n' || c == '\r' || c == '\t') return source_took(c);
    f->current = c;
    // Columns wrap instead of overflowing on an absurdly long line.
    f->column = static_cast<int>(static_cast<unsigned>(f->column) + 1u);
    return static_cast<signed char>(c);
  }
  return source_nextc_slow();
}
// The current char as the scanner compares it (signed, 0 at the end);
// inline, since the scanner asks for it several times per character.
inline int source_getc() { return static_cast<signed char>(_source->current); }
int source_getescapec();
inline bool source_is(int c) { return _source->current == static_cast<signed char>(c); }
inline bool source_between(int lo, int hi) {
  return static_cast<signed char>(lo) <= _source->current && _source->current <= static_cast<signed char>(hi);
}
// Hands back the characters read since the current char was text[0] at
// line and column (none of them a line feed): text[0] becomes the current
// char again there, and the others, then the current char, are read next.
void source_unread(const std::string& text, int line, int column);

// Folders searched for include and incbin files after the including file's
// own folder, in the order given (-I).
void source_add_include_dir(const std::string& dir);
void source_clear_include_dirs();
// Opens an included file on top of the stack, looked up as described above.
void source_include(const Token* at, const std::string& name);
// The bytes of a file for incbin, looked up the same way.
std::string source_read_binary(const Token* at, const std::string& name);
// Whether the entry on top of the stack is the outermost source file.
bool source_is_outermost();

// Raw line access, for the lines of skipped blocks and macro bodies.
// The first word of the current line (blanks skipped), with a ':' after it
// when a colon follows; nothing is consumed.
std::string source_line_word();
// Reads the rest of the current line with its line feed into text (which
// grows); false at the end of the input.
bool source_line_rest(std::string* text);

// A macro expansion: text read as a source named like the macro's file,
// from its first body line on; `called` says where it was called from.
void source_open_expansion(const char* file, int line, const std::string& text, const char* macro,
                           const Token* called);
// Number of macro expansions on the stack.
int source_expansions();
// " [in macro NAME called at FILE:LINE:COLUMN]" for each expansion a Token of
// that name was read from, innermost first; empty for a plain file.
std::string source_call_chain(const char* token_name);

}  // namespace krel::as

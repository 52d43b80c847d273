// Source reader: one character of look-ahead over the open source file
// (read wholly into memory when it is opened),
// line and column counting, and backslash escapes of literals. Included
// files and macro expansions are further entries of the same stack.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace krel::as {

struct Token;

struct SourceFile {
  bool is_file = false;  // false for a macro expansion
  int line = 0;
  int column = 0;
  std::string name;  // the path as passed to source_open
  // The name Tokens point at: it outlives the SourceFile, so a Token read
  // from an included file stays printable after the file is closed.
  const char* token_name = nullptr;
  // The whole text, read at once, and a NUL after it that stands for the
  // end; SOURCE_TEXT_PADDING more bytes follow, so that a word at the end
  // may be copied in a move of a fixed size.
  std::unique_ptr<unsigned char[]> text;
  // The look-ahead char: a byte of text, or text's end (0) at the end.
  const unsigned char* at = nullptr;
  const unsigned char* end = nullptr;
  // An expansion that holds copies of one body: its line number goes back
  // to first_line where a copy ends (at end_line), so that each copy's
  // lines are counted as the body's.
  int first_line = 0, end_line = 0;
  // A text that stands for a word inside a line (a single-line macro's
  // expansion): at its end the line goes on in the entry below it.
  bool inline_text = false;
  const void* inline_tag = nullptr;  // what the text expands, for its owner
  dev_t dev = 0;           // identity of the file, for include loops
  ino_t ino = 0;
};

inline constexpr size_t SOURCE_TEXT_PADDING = 16;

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
// Counts a char the look-ahead moved onto (lines and columns) and returns
// it as source_getc does: a tab counts four columns, a carriage return or a
// line feed starts the column afresh, and columns wrap instead of
// overflowing on an absurdly long line.
int source_took_special(SourceFile* f, int c);
inline int source_took(SourceFile* f, int c) {
  // Tab, line feed and carriage return are below 14, as are few others.
  if (static_cast<unsigned>(c) <= '\r') return source_took_special(f, c);
  f->column = static_cast<int>(static_cast<unsigned>(f->column) + 1u);
  return static_cast<signed char>(c);
}
// Reads the next char and returns it as source_getc does; at the end the
// look-ahead stays on the end, and each read still counts a column.
inline int source_nextc() {
  SourceFile* f = _source;
  if (f->at != f->end) ++f->at;
  return source_took(f, *f->at);
}
// Moves the look-ahead from its char to p, further on the same line: the
// chars between are plain ones (no tab, no line end), p's char is any.
inline int source_skip_to(SourceFile* f, const unsigned char* p) {
  f->column = static_cast<int>(static_cast<unsigned>(f->column) + static_cast<unsigned>(p - f->at) - 1u);
  f->at = p;
  return source_took(f, *p);
}
// The current char as the scanner compares it (signed, 0 at the end);
// inline, since the scanner asks for it several times per character.
inline int source_getc() { return static_cast<signed char>(*_source->at); }
// The current char with a backslash escape resolved (the escape's letter
// is then the current char).
// The character that a backslash before c stands for (c itself when it
// names no control character).
int source_escape_value(int c);
int source_getescapec();
inline bool source_is(int c) { return *_source->at == static_cast<signed char>(c); }
inline bool source_between(int lo, int hi) {
  return static_cast<signed char>(lo) <= *_source->at && *_source->at <= static_cast<signed char>(hi);
}
// Hands back the characters read since the current char was text[0] at
// line and column (none of them a line feed): text[0] becomes the current
// char again there, and the others, then the current char, are read next.
void source_unread(const std::string& text, int line, int column);

// Folders searched for include and incbin files after the including file's
// own folder, in the order given (-I).
void source_add_include_dir(const std::string& dir);
void source_clear_include_dirs();
// Opens an included file on top of the stack, looked up as described above
// (or, when not beside_including, in the current folder before the -I ones).
void source_include(const Token* at, const std::string& name, bool beside_including = true);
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
// The expansion on top of the stack holds copies of a body of `lines`
// lines: each is counted from the expansion's first line.
void source_repeat_lines(int lines);
// A text read in place of a word of the current line, at the current
// position: Tokens read from it name the current file and line.
void source_open_inline(const std::string& text, const void* tag, int line, int column);
// Number of macro expansions on the stack.
int source_expansions();
// " [in macro NAME called at FILE:LINE:COLUMN]" for each expansion a Token of
// that name was read from, innermost first; empty for a plain file.
std::string source_call_chain(const char* token_name);

}  // namespace krel::as

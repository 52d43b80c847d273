// Source reader: one character of look-ahead over the open source file,
// line and column counting, and backslash escapes of literals.
#pragma once
#include <cstdio>
#include <string>

namespace krel::as {

struct SourceFile {
  std::FILE* file = nullptr;
  int current = 0;   // the look-ahead byte, 0..255; 0 at the end
  int line = 0;
  int column = 0;
  std::string name;  // the path as passed to source_open
  std::string replay;      // characters handed back by source_unread, read first
  size_t replay_pos = 0;
};

inline constexpr int SOURCE_STACK_MAX = 32;

extern SourceFile* _sources[SOURCE_STACK_MAX];
extern int _sources_current;
extern SourceFile* _source;

int source_open(const char* path);
void source_close();
int source_nextc();
int source_getc();
int source_getescapec();
bool source_is(int c);
bool source_between(int lo, int hi);
// Hands back the characters read since the current char was text[0] at
// line and column: text[0] becomes the current char again there, and the
// others, then the current char, are read next.
void source_unread(const std::string& text, int line, int column);

}  // namespace krel::as

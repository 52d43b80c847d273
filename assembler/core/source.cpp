// Source reader: one byte of look-ahead, line and column counting (a tab
// counts four columns), and the backslash escapes of literals.
#include "source.h"
#include "diag.h"

namespace krel::as {

SourceFile* _sources[SOURCE_STACK_MAX] = {};
int _sources_current = -1;
SourceFile* _source = nullptr;

namespace {
char _read_buffer[1 << 16];
}

int source_nextc() {
  SourceFile* f = _source;
  int c = f->replay_pos < f->replay.size() ? static_cast<unsigned char>(f->replay[f->replay_pos++])
                                           : std::getc(f->file);
  _source->current = (c == EOF) ? 0 : c;
  // Columns wrap instead of overflowing on an absurdly long line.
  _source->column = static_cast<int>(static_cast<unsigned>(_source->column) + 1u);
  if (_source->current == '\n') ++_source->line;
  if (_source->current == '\n' || _source->current == '\r') _source->column = 0;
  if (_source->current == '\t') _source->column += 3;
  return source_getc();
}

void source_unread(const std::string& text, int line, int column) {
  if (text.empty()) return;
  SourceFile* f = _source;
  std::string rest = text.substr(1);
  rest.push_back(static_cast<char>(f->current));
  rest.append(f->replay, f->replay_pos, std::string::npos);
  f->replay = std::move(rest);
  f->replay_pos = 0;
  f->current = static_cast<unsigned char>(text[0]);
  f->line = line;
  f->column = column;
}

int source_getc() { return static_cast<signed char>(_source->current); }

int source_getescapec() {
  if (_source->current == '\\') {
    source_nextc();
    switch (_source->current) {
      case 'a': _source->current = 7; break;
      case 'b': _source->current = 8; break;
      case 'n': _source->current = 10; break;
      case 'r': _source->current = 13; break;
      case 't': _source->current = 9; break;
      default: break;
    }
  }
  return source_getc();
}

bool source_is(int c) { return _source->current == static_cast<signed char>(c); }

bool source_between(int lo, int hi) {
  return static_cast<signed char>(lo) <= _source->current && _source->current <= static_cast<signed char>(hi);
}

int source_open(const char* path) {
  if (_sources_current + 1 >= SOURCE_STACK_MAX) error("source files list overflow");
  SourceFile* file = new SourceFile;
  file->name = path;
  file->file = std::fopen(path, "r");
  if (!file->file) {
    delete file;
    error("can't open file: %s", path);  // nothing read yet: no position
  }
  // Only the outermost file gets the big buffer; nested ones use the default.
  if (_sources_current < 0) std::setvbuf(file->file, _read_buffer, _IOFBF, sizeof _read_buffer);
  _sources[++_sources_current] = file;
  _source = file;
  file->line = 1;
  file->column = 0;
  return source_nextc();
}

void source_close() {
  std::fclose(_source->file);
  delete _source;
  _sources[_sources_current--] = nullptr;
  _source = _sources_current >= 0 ? _sources[_sources_current] : nullptr;
}

}  // namespace krel::as

// Source directives: include and incbin, which read other files through the
// source reader; conditional assembly; macros. They are handled before the
// statement parser sees a line, and change what the following lines are.
#include "preproc.h"
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>
#include "diag.h"
#include "expr.h"
#include "object.h"
#include "scanner.h"
#include "source.h"

namespace krel::as {

int _times_depth = 0;

namespace {

std::unordered_set<std::string> _defined;

bool at_line_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END); }

// A directive word, unless it is used as a label (`else:`) or a constant
// (`if equ 1`): names that sources may already use keep their meaning.
bool directive_is(const char* word) {
  return curr_is(TK_NAME) && curr_is_keyword(word) && !next_is(TK_COLON) && !next_is_keyword("equ");
}

void check_line_end() {
  Token* t = curr();
  if (!at_line_end()) error_expr(t, "new line expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
}

void refuse_in_times(const Token* at) {
  if (_times_depth > 0) error_expr(at, "not allowed after times: %s", at->text.c_str());
}

// The line ends here; what follows comes from another source. A file that
// ends right after the directive still needs the end of this line.
void end_line_for_switch() {
  scan_end_line();
  if (curr_is(TK_END)) {
    curr()->type = TK_NEWLINE;
    curr()->text.assign(1, '\n');
  }
}

Tree file_name_operand() {
  scan();
  if (!curr_is(TK_STRING)) error_expr(curr(), "file name expected.");
  Tree name(clone_expr(curr()));
  scan();
  return name;
}

// include "file"
void parse_include() {
  refuse_in_times(curr());
  Tree name = file_name_operand();
  check_line_end();
  end_line_for_switch();
  source_include(name.get(), name->text);
}

int32_t constant_operand() {
  scan();
  Tree value(parse_expr());
  if (value->type != TK_NUMBER) error_expr(value.get(), "constant expression expected.");
  if (value->value < 0) error_expr(value.get(), "value underflow.");
  return value->value;
}

// incbin "file" [, offset [, length]]
void parse_incbin() {
  Tree name = file_name_operand();
  std::string bytes = source_read_binary(name.get(), name->text);
  size_t size = bytes.size(), offset = 0, length = std::string::npos;
  if (curr_is(TK_COMMA)) offset = static_cast<size_t>(constant_operand());
  if (curr_is(TK_COMMA)) length = static_cast<size_t>(constant_operand());
  if (offset > size || (length != std::string::npos && length > size - offset))
    error_expr(name.get(), "incbin range beyond end of file: %s", name->text.c_str());
  if (length == std::string::npos) length = size - offset;
  for (size_t at = offset, end = offset + length; at < end;) {
    size_t n = end - at < 255 ? end - at : 255;
    out(RT_DATA, 0, 0, bytes.data() + at, n);
    at += n;
  }
  check_line_end();
}

// An open if block: where it began, on which entry of the source stack, and
// whether one of its branches has been taken.
struct Block {
  const char* file;
  int line;
  int depth;
  bool taken;
  bool else_seen;
};
std::vector<Block> _blocks;

// Names and values of -D, defined before the first line.
std::vector<std::pair<std::string, int32_t>> _command_line_defines;

[[noreturn]] void missing_endif(const Block& b) { error("missing endif for if at %s:%i", b.file, b.line); }

bool is_word(const std::string& word, const char* keyword) { return keyword_equal(word, keyword); }

// Skips the lines of a block that is not assembled, looking only at their
// first words, up to the elif, else or endif that belongs to the block; that
// line is then read as usual.
void skip_block() {
  const Block& block = _blocks.back();
  scan_end_line();
  int nested = 0;
  for (;;) {
    std::string word = source_line_word();
    if (is_word(word, "if") || is_word(word, "ifdef") || is_word(word, "ifndef")) {
      ++nested;
    } else if (is_word(word, "endif")) {
      if (nested == 0) return;
      --nested;
    } else if ((is_word(word, "elif") || is_word(word, "else")) && nested == 0) {
      return;
    }
    std::string line;
    if (!source_line_rest(&line)) missing_endif(block);
  }
}

int32_t condition() {
  scan();
  Tree value(parse_expr());
  if (value->type != TK_NUMBER) error_expr(value.get(), "constant value expected.");
  check_line_end();
  return value->value;
}

void open_block(const Token* at, bool taken) {
  _blocks.push_back(Block{at->file_name, at->line, _sources_current, taken, false});
  if (!taken) skip_block();
}

Block& current_block(const Token* at) {
  if (_blocks.empty() || _blocks.back().depth != _sources_current)
    error_expr(at, "%s without if.", at->text.c_str());
  return _blocks.back();
}

// if EXPR | ifdef NAME | ifndef NAME
void parse_if(bool defined_test, bool wanted) {
  Tree at(clone_expr(curr()));
  refuse_in_times(at.get());
  if (!defined_test) {
    open_block(at.get(), condition() != 0);
    return;
  }
  scan();
  if (!curr_is(TK_NAME) && !curr_is(TK_LOCAL_LABEL)) error_expr(curr(), "name expected.");
  bool defined = _defined.count(curr()->text) != 0 || consts_exists(curr()->text);
  scan();
  check_line_end();
  open_block(at.get(), defined == wanted);
}

// elif EXPR | else | endif
void parse_branch(bool elif, bool endif) {
  Tree at(clone_expr(curr()));
  Block& block = current_block(at.get());
  if (endif) {
    scan();
    check_line_end();
    _blocks.pop_back();
    return;
  }
  if (block.else_seen) error_expr(at.get(), "%s after else.", at->text.c_str());
  block.else_seen = !elif;
  if (!elif) {
    scan();
    check_line_end();
  }
  if (block.taken) {
    skip_block();
    return;
  }
  block.taken = elif ? condition() != 0 : true;
  if (!block.taken) skip_block();
}

}  // namespace

void preproc_reset() {
  _times_depth = 0;
  _defined.clear();
  _blocks.clear();
}

void preproc_define(const std::string& name, int32_t value) { _command_line_defines.emplace_back(name, value); }

void preproc_apply_defines() {
  for (const auto& [name, value] : _command_line_defines) {
    consts_set(name, value);
    _defined.insert(name);
    out(RT_CONSTANT, value, 0, name.c_str(), name.size());
  }
}

void preproc_defined(const std::string& name) { _defined.insert(name); }

bool preproc_statement() {
  if (!curr_is(TK_NAME)) return false;
  if (directive_is("include")) parse_include();
  else if (directive_is("incbin")) parse_incbin();
  else if (directive_is("if")) parse_if(false, true);
  else if (directive_is("ifdef")) parse_if(true, true);
  else if (directive_is("ifndef")) parse_if(true, false);
  else if (directive_is("elif")) parse_branch(true, false);
  else if (directive_is("else")) parse_branch(false, false);
  else if (directive_is("endif")) parse_branch(false, true);
  else return false;
  return true;
}

void parse_source_end() {
  if (!_blocks.empty() && _blocks.back().depth >= _sources_current) missing_endif(_blocks.back());
}

void preproc_finish() {
  if (!_blocks.empty()) missing_endif(_blocks.back());
}

}  // namespace krel::as

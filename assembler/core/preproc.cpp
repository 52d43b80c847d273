// Source directives: include and incbin, which read other files through the
// source reader; conditional assembly; macros. They are handled before the
// statement parser sees a line, and change what the following lines are.
#include "preproc.h"
#include <cstring>
#include <unordered_set>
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

}  // namespace

void preproc_reset() {
  _times_depth = 0;
  _defined.clear();
}

void preproc_defined(const std::string& name) { _defined.insert(name); }

bool preproc_statement() {
  if (!curr_is(TK_NAME)) return false;
  if (directive_is("include")) parse_include();
  else if (directive_is("incbin")) parse_incbin();
  else return false;
  return true;
}

void parse_source_end() {}

void preproc_finish() {}

}  // namespace krel::as

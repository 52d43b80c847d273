// Source directives: include and incbin, which read other files through the
// source reader; conditional assembly; macros. They are handled before the
// statement parser sees a line, and change what the following lines are.
#include "preproc.h"
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>
#include "diag.h"
#include "expr.h"
#include "object.h"
#include "parser.h"
#include "scanner.h"
#include "source.h"

namespace krel::as {

int _times_depth = 0;
bool _preproc_has_macros = false;

namespace {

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
    curr()->text = "\n";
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
  source_include(name.get(), name->text.str());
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
  std::string bytes = source_read_binary(name.get(), name->text.str());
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
  // Labels and equ constants of the source; -D names are constants too.
  bool defined = parse_is_defined(curr()->text.str()) || consts_exists(curr()->text.str());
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

// A macro: its parameters and the raw lines of its body, with the file and
// line they came from.
struct Macro {
  std::vector<std::string> params;
  std::string body;
  const char* file;
  int line;
};
std::unordered_map<std::string, Macro> _macros;
int _expansion_count = 0;
int64_t _expansion_chars = 0;
// Bounds on all expansions of a run, for macros that call themselves twice.
constexpr int EXPANSIONS_MAX = 1000000;
constexpr int64_t EXPANSION_CHARS_MAX = int64_t{32} << 20;

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// Words that a macro may not be named after.
bool reserved_word(const std::string& name) {
  static const char* const words[] = {
      "db",    "dw",    "global", "extern", "section", "resb",   "rb",   "resw",  "rw",   "times",
      "equ",   "include", "incbin", "if",   "ifdef",   "ifndef", "elif", "else",  "endif", "macro",
      "endm",  "byte",  "word",   "dword",  "qword",   "short",  "near", "far"};
  for (const char* w : words)
    if (keyword_equal(name, w)) return true;
  return false;
}

// macro NAME [PARAM, ...] ... endm
void parse_macro() {
  refuse_in_times(curr());
  scan();
  Token* t = curr();
  Tree name(clone_expr(t));
  if (t->type != TK_NAME || reserved_word(t->text.str()) || is_mnemonic(t) || is_prefix(t))
    error_expr(t, "invalid macro name: %s", t->text.c_str());
  if (_macros.count(t->text.str())) error_expr(t, "macro already defined: %s", t->text.c_str());
  Macro macro;
  scan();
  while (!at_line_end()) {
    Token* p = curr();
    bool repeated = false;
    for (const std::string& q : macro.params) repeated |= q == std::string_view(p->text);
    if (p->type != TK_NAME || repeated) error_expr(p, "invalid macro parameter: %s", p->text.c_str());
    macro.params.push_back(p->text.str());
    scan();
    if (!curr_is(TK_COMMA)) break;
    scan();
  }
  check_line_end();
  scan_end_line();
  macro.file = name->file_name;
  macro.line = _source->line;
  int nested = 0;
  for (;;) {
    std::string word = source_line_word();
    int line = _source->line, column = _source->column;
    std::string text;
    if (!source_line_rest(&text)) error("missing endm for macro at %s:%i", name->file_name, name->line);
    if (keyword_equal(word, "macro")) ++nested;
    if (keyword_equal(word, "endm") && nested-- == 0) {
      // Only blanks or a comment may follow endm.
      size_t rest = text.find_first_not_of(" \t\r");
      rest = text.find_first_not_of(" \t\r", rest + word.size());
      if (rest != std::string::npos && text[rest] != ';' && text[rest] != '\n') {
        Token at;
        at.file_name = _sources[_sources_current]->token_name;
        at.line = line;
        at.column = column + static_cast<int>(rest);
        error_expr(&at, "new line expected after endm.");
      }
      break;
    }
    macro.body += text;
  }
  _macros.emplace(name->text.str(), std::move(macro));
  _preproc_has_macros = true;
}

void append_escaped(std::string& out, const std::string& text, char quote) {
  out.push_back(quote);
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 7: out += "\\a"; break;
      case 8: out += "\\b"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c == quote) out.push_back('\\');
        out.push_back(c);
    }
  }
  out.push_back(quote);
}

// The text of a Token as a source would write it.
void append_token(std::string& out, const Token* t) {
  if (!out.empty()) out.push_back(' ');
  if (t->type == TK_STRING) append_escaped(out, t->text.str(), '"');
  else if (t->type == TK_NUMBER && !(t->text[0] >= '0' && t->text[0] <= '9')) append_escaped(out, t->text.str(), '\'');
  else out.append(t->text.data(), t->text.size());
}

// The body with each parameter word replaced by its argument and each
// %%name by a name of this expansion; literals and comments are kept.
std::string expand(const Macro& m, const std::vector<std::string>& args, int serial) {
  const std::string& b = m.body;
  std::string out;
  for (size_t i = 0; i < b.size();) {
    char c = b[i];
    if (c == ';') {
      size_t end = b.find('\n', i);
      if (end == std::string::npos) end = b.size();
      out.append(b, i, end - i);
      i = end;
    } else if (c == '"' || (c == '\'' && (i == 0 || !name_char(b[i - 1])))) {
      size_t j = i + 1;
      while (j < b.size() && b[j] != c) j += b[j] == '\\' ? 2 : 1;
      j = j < b.size() ? j + 1 : b.size();
      out.append(b, i, j - i);
      i = j;
    } else if (c >= '0' && c <= '9') {
      size_t j = i;
      while (j < b.size() && name_char(b[j])) ++j;
      out.append(b, i, j - i);
      i = j;
    } else if (c == '%' && i + 2 < b.size() && b[i + 1] == '%' && name_start(b[i + 2])) {
      size_t j = i + 2;
      while (j < b.size() && name_char(b[j])) ++j;
      out += "__m" + std::to_string(serial) + "_" + b.substr(i + 2, j - i - 2);
      i = j;
    } else if (name_start(c)) {
      size_t j = i;
      while (j < b.size() && name_char(b[j])) ++j;
      std::string word = b.substr(i, j - i);
      size_t k = 0;
      while (k < m.params.size() && m.params[k] != word) ++k;
      out += k < m.params.size() ? args[k] : word;
      i = j;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// NAME ARG, ...: the arguments are the Tokens between the commas that stand
// outside parentheses and brackets.
void parse_macro_call(const Macro& m) {
  Tree call(clone_expr(curr()));
  refuse_in_times(call.get());
  scan();
  std::vector<std::string> args;
  if (!at_line_end()) args.emplace_back();
  for (int depth = 0; !at_line_end(); scan()) {
    Token* t = curr();
    if (t->type == TK_LPAREN || t->type == TK_LBRACKET) ++depth;
    if ((t->type == TK_RPAREN || t->type == TK_RBRACKET) && depth > 0) --depth;
    if (t->type == TK_COMMA && depth == 0) args.emplace_back();
    else append_token(args.back(), t);
  }
  if (args.size() != m.params.size())
    error_expr(call.get(), "wrong number of macro arguments: %s takes %i, not %i", call->text.c_str(),
               static_cast<int>(m.params.size()), static_cast<int>(args.size()));
  if (++_expansion_count > EXPANSIONS_MAX) error_expr(call.get(), "macro expansion too large.");
  std::string text = expand(m, args, _expansion_count);
  _expansion_chars += static_cast<int64_t>(text.size());
  if (_expansion_chars > EXPANSION_CHARS_MAX) error_expr(call.get(), "macro expansion too large.");
  end_line_for_switch();
  source_open_expansion(m.file, m.line, text, call->text.c_str(), call.get());
}

}  // namespace

void preproc_reset() {
  _times_depth = 0;
  _blocks.clear();
  _macros.clear();
  _preproc_has_macros = false;
  _expansion_count = 0;
  _expansion_chars = 0;
}

void preproc_define(const std::string& name, int32_t value) { _command_line_defines.emplace_back(name, value); }

void preproc_apply_defines() {
  for (const auto& [name, value] : _command_line_defines) {
    consts_set(name, value);
    out_constant(name.c_str(), name.size(), value);
  }
}


bool preproc_statement(bool line_start) {
  // The caller has let through only what preproc_may_start allows.
  if (!curr_is(TK_NAME)) return false;
  if (directive_is("include")) parse_include();
  else if (directive_is("incbin")) parse_incbin();
  else if (line_start && directive_is("if")) parse_if(false, true);
  else if (line_start && directive_is("ifdef")) parse_if(true, true);
  else if (line_start && directive_is("ifndef")) parse_if(true, false);
  else if (line_start && directive_is("elif")) parse_branch(true, false);
  else if (line_start && directive_is("else")) parse_branch(false, false);
  else if (line_start && directive_is("endif")) parse_branch(false, true);
  else if (line_start && directive_is("macro")) parse_macro();
  else if (line_start && directive_is("endm")) error_expr(curr(), "endm without macro.");
  else if (auto m = _macros.empty() ? _macros.end() : _macros.find(curr()->text.str());
           m != _macros.end() && !next_is(TK_COLON) && !next_is_keyword("equ"))
    parse_macro_call(m->second);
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

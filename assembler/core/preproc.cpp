// Source directives: include and incbin, which read other files through the
// source reader; conditional assembly; macros. They are handled before the
// statement parser sees a line, and change what the following lines are.
#include "preproc.h"
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>
#include "diag.h"
#include "emit.h"
#include "expr.h"
#include "object.h"
#include "parser.h"
#include "scanner.h"
#include "source.h"
#include "syntax.h"

namespace krel::as {

int _times_depth = 0;
bool _preproc_has_macros = false;
int _link_branches = 0;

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
  if (!curr_is(TK_STRING) && !(_syntax.plain_strings && curr()->quoted)) error_expr(curr(), "file name expected.");
  Tree name(clone_expr(curr()));
  scan();
  return name;
}

// include "file"
void parse_include() {
  refuse_in_times(curr());
  preproc_check_link_branch();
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
// whether one of its branches has been taken. A condition known only at link
// time opens an IF record (link_ifs counts those of the block, each elif
// chained into the ELSE of the one before); the branches after it are
// assembled too, as the linker's.
struct Block {
  const char* file;
  int line;
  int depth;
  bool taken;
  bool else_seen;
  int link_ifs = 0;
  bool in_else = false;  // the ELSE of the last IF is written
  // The last condition left to the linker, for the message of a branch that
  // the linker could not decide: where it stands and its text.
  const char* cond_file = nullptr;
  int cond_line = 0, cond_column = 0;
  std::string cond_text;
};
std::vector<Block> _blocks;

// Names and values of -D, defined before the first line.
std::vector<std::pair<std::string, int32_t>> _command_line_defines;

[[noreturn]] void missing_endif(const Block& b) { error("missing endif for if at %s:%i", b.file, b.line); }

bool is_word(const std::string& word, const char* keyword) { return keyword_equal(word, keyword); }

// Whether a word opens a block of the syntax's own (its if_words).
bool is_syntax_if_word(const std::string& word) {
  for (const char* const* w = _syntax.if_words; *w; ++w)
    if (is_word(word, *w)) return true;
  return false;
}

// Skips the lines of a block that is not assembled, looking only at their
// first words, up to the elif, else or endif that belongs to the block; that
// line is then read as usual.
void skip_block() {
  const Block& block = _blocks.back();
  scan_end_line();
  int nested = 0;
  for (;;) {
    std::string word = source_line_word();
    if (_syntax.if_words && word.size() > 1 && word[0] == '.') word.erase(0, 1);
    if (is_word(word, "if") || is_word(word, "ifdef") || is_word(word, "ifndef") ||
        (_syntax.if_words && is_syntax_if_word(word))) {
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

// The text of the condition that follows the directive word of the current
// line (up to a comment), as the source writes it; the scan stands on the
// directive, its next Token already read from the same line.
std::string condition_text() {
  if (next_is(TK_NEWLINE) || next_is(TK_END)) return "";
  const unsigned char* begin = _source->text.get();
  const unsigned char* p = _source->at;
  while (p > begin && p[-1] != '\n') --p;
  while (*p == ' ' || *p == '\t') ++p;
  auto word_char = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  };
  while (word_char(*p)) ++p;
  std::string text;
  for (char quote = 0; *p && *p != '\n' && (quote || *p != ';'); ++p) {
    if (quote && *p == '\\' && p[1] && p[1] != '\n') text.push_back(static_cast<char>(*p++));
    else if (*p == quote) quote = 0;
    else if (!quote && (*p == '"' || (*p == '\'' && !(p > begin && word_char(p[-1])))))
      quote = static_cast<char>(*p);
    text.push_back(static_cast<char>(*p));
  }
  size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// What an if or elif line decides: its branch is skipped, taken, or (for a
// condition known only at link time) left to the linker.
enum Decision { SKIPPED, TAKEN, LINKED };

// The condition of an if or elif at `at`. One that folds decides now; one
// that only the linker can compute (labels, $ as the position of this line,
// names defined later) is written as its records and an IF record.
Decision condition(Block& block, const Token* at, bool negated = false) {
  std::string text = condition_text();
  scan();
  Tree value(parse_expr());
  if (value->type == TK_NUMBER) {
    check_line_end();
    return (value->value != 0) != negated ? TAKEN : SKIPPED;
  }
  if (negated) {
    // value == 0, for the linker.
    Token* eq = new Token(*at);
    eq->type = TK_EQ;
    eq->text = "==";
    eq->left = value.release();
    eq->right = new Token(*at);
    eq->right->type = TK_NUMBER;
    eq->right->text = "0";
    eq->right->value = 0;
    eq->right->left = eq->right->right = nullptr;
    value.reset(eq);
  }
  if (!parse_is_linkable(value.get())) error_expr(value.get(), "constant value expected.");
  check_line_end();
  generate(value.get(), 0, false);
  out(RT_IF, 0, 0, nullptr, 0);
  if (block.link_ifs++ == 0) ++_link_branches;
  block.in_else = false;
  block.cond_file = at->file_name;
  block.cond_line = at->line;
  block.cond_column = at->column;
  block.cond_text = std::move(text);
  return LINKED;
}

Block& push_block(const Token* at, bool taken) {
  Block& block = _blocks.emplace_back();
  block.file = at->file_name;
  block.line = at->line;
  block.depth = _sources_current;
  block.taken = taken;
  block.else_seen = false;
  return block;
}

void open_block(const Token* at, bool taken) {
  push_block(at, taken);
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
    Block& block = push_block(at.get(), false);
    Decision decision = condition(block, at.get());
    block.taken = decision == TAKEN;
    if (decision == SKIPPED) skip_block();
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

}  // namespace

void preproc_if(bool negated) {
  Tree at(clone_expr(curr()));
  refuse_in_times(at.get());
  Block& block = push_block(at.get(), false);
  Decision decision = condition(block, at.get(), negated);
  block.taken = decision == TAKEN;
  if (decision == SKIPPED) skip_block();
}

void preproc_open_block(const Token* at, bool taken) { open_block(at, taken); }

void preproc_error_line(const Token* at, const std::string& text) {
  if (_link_branches == 0) error_expr(at, "%s", text.c_str());
  out(RT_ERROR, 0, 0, text.data(), text.size() < 255 ? text.size() : 255);
}

namespace {

// elif EXPR | else | endif
void parse_branch(bool elif, bool endif) {
  Tree at(clone_expr(curr()));
  Block& block = current_block(at.get());
  if (endif) {
    scan();
    check_line_end();
    for (int i = 0; i < block.link_ifs; ++i) out(RT_END_IF, 0, 0, nullptr, 0);
    if (block.link_ifs) --_link_branches;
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
  // After a branch of the linker's, the rest of the chain is its ELSE.
  if (block.link_ifs && !block.in_else) {
    out(RT_ELSE, 0, 0, nullptr, 0);
    block.in_else = true;
  }
  Decision decision = elif ? condition(block, at.get()) : TAKEN;
  block.taken = decision == TAKEN;
  if (decision == SKIPPED) skip_block();
}

// error "TEXT": stops the assembly at its line with the text; in a branch
// that the linker decides it is a record, and the linker stops so when it
// takes the branch.
void parse_error_line() {
  Tree at(clone_expr(curr()));
  scan();
  Tree text(clone_expr(curr()));
  scan();
  check_line_end();
  if (_link_branches == 0) error_expr(at.get(), "%s", text->text.c_str());
  out(RT_ERROR, 0, 0, text->text.data(), text->text.size() < 255 ? text->text.size() : 255);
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
  preproc_check_link_branch();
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
    // Parameters are replaced before a line is read, so a register's name
    // is a parameter like any other.
    if ((p->type != TK_NAME && p->type != TK_REGISTER) || repeated)
      error_expr(p, "invalid macro parameter: %s", p->text.c_str());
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
  else if (t->quoted && !t->resolved && t->text.str().find_first_of("\n\r") == std::string::npos)
    out.append("'").append(t->text.data(), t->text.size()).append("'");  // as written, read back the same
  else if (t->quoted) append_escaped(out, scan_literal_chars(t, false), '\'');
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
  _link_branches = 0;
  _macros.clear();
  _preproc_has_macros = false;
  _expansion_count = 0;
  _expansion_chars = 0;
  if (_syntax.reset) _syntax.reset();
}

void preproc_define(const std::string& name, int32_t value) { _command_line_defines.emplace_back(name, value); }

void preproc_apply_defines() {
  for (auto [name, value] : _command_line_defines) {
    if (_syntax.upper_names)
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    std::string symbol = consts_assign(nullptr, name, false, value);
    consts_set(name, value);
    out_constant(symbol.c_str(), symbol.size(), value);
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
  else if (line_start && curr_is_keyword("error") && next_is(TK_STRING)) parse_error_line();
  else return false;
  return true;
}

void preproc_refuse_in_link_branch() {
  // The innermost block whose branch is the linker's.
  auto b = _blocks.rbegin();
  while (b != _blocks.rend() && !b->link_ifs) ++b;
  if (b == _blocks.rend() && _syntax.refuse_in_link_branch) _syntax.refuse_in_link_branch();
  Token at;
  if (b != _blocks.rend()) {
    at.file_name = b->cond_file;
    at.line = b->cond_line;
    at.column = b->cond_column;
  }
  error_expr(&at, "condition known only at link time: %s", b != _blocks.rend() ? b->cond_text.c_str() : "");
}

void parse_source_end() {
  if (_syntax.source_end) _syntax.source_end();
  if (!_blocks.empty() && _blocks.back().depth >= _sources_current) missing_endif(_blocks.back());
}

void preproc_close_source_blocks() {
  while (!_blocks.empty() && _blocks.back().depth >= _sources_current) {
    if (_blocks.back().link_ifs) preproc_refuse_in_link_branch();
    _blocks.pop_back();
  }
}

// A region is a block that no endif closes (its depth is no entry's) and
// whose condition is the linker's, so that the statements refused in a
// branch of the linker's stop at its line with its text.
void preproc_link_region_open(const Token* at, const std::string& text) {
  Block& block = push_block(at, true);
  block.depth = -1;
  block.else_seen = true;
  block.link_ifs = 1;
  block.cond_file = at->file_name;
  block.cond_line = at->line;
  block.cond_column = at->column;
  block.cond_text = text;
  ++_link_branches;
}

void preproc_link_region_close() {
  if (_blocks.empty() || _blocks.back().depth != -1) error("link region not open");
  _blocks.pop_back();
  --_link_branches;
}

void preproc_finish() {
  if (_syntax.source_end) _syntax.source_end();
  if (!_blocks.empty()) missing_endif(_blocks.back());
}

}  // namespace krel::as

// The period's macro language: MACRO/ENDM (both forms), LOCAL, EXITM,
// REPT, IRP and IRPC, with `&` joining and `<...>` and `%EXPR` arguments.
// Bodies are kept as raw lines and expanded as text, which the source
// reader then reads as an expansion, as the kit's own macros are.
#include "macro.h"
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "classic_lex.h"
#include "diag.h"
#include "emit.h"
#include "expr.h"
#include "object.h"
#include "parser.h"
#include "preproc.h"
#include "records.h"
#include "scanner.h"
#include "source.h"

namespace krel::as {

namespace {

// A macro or a repetition block: its parameters and LOCAL names (upper
// case: they compare without case), the raw lines of its body without its
// own LOCAL lines, and where the body begins.
struct Body {
  std::vector<std::string> params;
  std::vector<std::string> locals;
  std::string text;
  const char* file = nullptr;
  int line = 0;
};

// An expansion of this language on the source stack; a repetition whose
// count only the linker knows ends with an END REPEAT record.
struct Frame {
  const char* source;
  bool link_repeat;
};

struct State {
  std::unordered_map<std::string, Body> macros;  // by upper-case name
  std::vector<Frame> frames;
  unsigned locals = 0;  // LOCAL names made so far: ??0001, ??0002, ...
  int expansions = 0;
  int64_t chars = 0;
} _cm;

// Bounds on all expansions of a run, as for the kit's own macros.
constexpr int EXPANSIONS_MAX = 1000000;
constexpr int64_t EXPANSION_CHARS_MAX = int64_t{32} << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '?' || c == '@';
}
bool word_char(char c) { return word_start(c) || is_digit(c) || c == '$'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string upper(std::string_view text) {
  std::string u(text);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

bool at_line_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END); }

void check_line_end() {
  Token* t = curr();
  if (!at_line_end()) error_expr(t, "new line expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
}

// Drops the rest of the line: what follows is read from elsewhere (a body
// or an expansion). A file that ends right after still ends this line.
void end_line() {
  scan_end_line();
  if (curr_is(TK_END)) {
    curr()->type = TK_NEWLINE;
    curr()->text = "\n";
  }
}

// The raw text of the line the reader is on (without its line feed); the
// current and the next Token stand on it.
std::string raw_line() {
  const unsigned char* begin = _source->text.get();
  const unsigned char* p = _source->at;
  while (p > begin && p[-1] != '\n') --p;
  const unsigned char* e = p;
  while (*e && *e != '\n') ++e;
  return std::string(p, e);
}

// The index in a raw line of the char at a Token's column, counted as the
// reader counts them (a tab four columns).
size_t offset_of(const std::string& line, int column) {
  int col = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r') col = 0;
    else col += line[i] == '\t' ? 4 : 1;
    if (col == column) return i;
  }
  return line.size();
}

// Where a quoted text that opens at `at` ends (just after its closing
// quote, or the line's end); a doubled quote stays inside.
size_t quoted_end(std::string_view line, size_t at) {
  char q = line[at];
  size_t j = at + 1;
  while (j < line.size() && line[j] != '\n') {
    if (line[j] == q) {
      if (j + 1 < line.size() && line[j + 1] == q) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return j;
}

// A quote opens a text unless it follows a word (`AF'`).
bool opens_quote(std::string_view line, size_t i) {
  return line[i] == '"' || (line[i] == '\'' && !(i > 0 && word_char(line[i - 1])));
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// The text of a line from pos up to its comment, trimmed.
std::string operand_text(std::string_view line, size_t pos) {
  size_t j = pos;
  while (j < line.size() && line[j] != ';' && line[j] != '\n') j = opens_quote(line, j) ? quoted_end(line, j) : j + 1;
  return trim(line.substr(pos, j - pos));
}

// The first two words of a raw line, and whether a colon follows the
// first or it starts in the first column (then it is a label).
struct LineWords {
  std::string_view first, second;
  bool label = false;
  size_t after_first = 0;  // index just after the first word
};

LineWords words_of(std::string_view line) {
  LineWords w;
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i < line.size() && line[i] == '*' && i == 0) return w;
  size_t b = i;
  while (i < line.size() && word_char(line[i])) ++i;
  w.first = line.substr(b, i - b);
  w.label = b == 0 && !w.first.empty();
  if (i < line.size() && line[i] == ':') {
    w.label = true;
    while (i < line.size() && line[i] == ':') ++i;
  }
  w.after_first = i;
  while (i < line.size() && blank(line[i])) ++i;
  b = i;
  while (i < line.size() && word_char(line[i])) ++i;
  w.second = line.substr(b, i - b);
  // Directive words may be written with a leading dot (.REPT).
  for (std::string_view* word : {&w.first, &w.second})
    if (word->size() > 1 && (*word)[0] == '.') word->remove_prefix(1);
  return w;
}

bool repeat_word(std::string_view w) {
  return keyword_equal(w, "rept") || keyword_equal(w, "irp") || keyword_equal(w, "irpc");
}

// What a body line opens that a later ENDM closes.
enum Opener { OPENS_NONE, OPENS_MACRO, OPENS_REPEAT };

Opener opener(const LineWords& w) {
  if (keyword_equal(w.first, "macro") || keyword_equal(w.second, "macro")) return OPENS_MACRO;
  if (repeat_word(w.first) || (w.label && repeat_word(w.second))) return OPENS_REPEAT;
  return OPENS_NONE;
}

// Reads the body lines after the directive's line up to its ENDM, counting
// the blocks opened inside it; the LOCAL lines of the block itself become
// its names.
void read_body(const Token* at, const char* what, Body& b) {
  end_line();
  b.file = at->file_name;
  b.line = _source->line;
  std::vector<Opener> open;
  for (;;) {
    int line = _source->line;
    std::string text;
    if (!source_line_rest(&text)) error("missing endm for %s at %s:%i", what, at->file_name, at->line);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    LineWords w = words_of(text);
    if (keyword_equal(w.first, "endm")) {
      if (open.empty()) {
        // Only blanks or a comment may follow endm.
        std::string rest = operand_text(text, w.after_first);
        if (!rest.empty()) {
          Token where;
          where.file_name = _source->token_name;
          where.line = line;
          where.column = static_cast<int>(text.find_first_not_of(" \t\r", w.after_first)) + 1;
          error_expr(&where, "new line expected after endm.");
        }
        return;
      }
      open.pop_back();
    } else if (Opener o = opener(w)) {
      open.push_back(o);
    } else if (open.empty() && keyword_equal(w.first, "local")) {
      std::string names = operand_text(text, w.after_first);
      for (size_t i = 0; i <= names.size();) {
        size_t comma = names.find(',', i);
        if (comma == std::string::npos) comma = names.size();
        std::string name = trim(std::string_view(names).substr(i, comma - i));
        bool ok = !name.empty() && word_start(name[0]);
        for (char c : name) ok &= word_char(c);
        if (!ok) {
          Token where;
          where.file_name = _source->token_name;
          where.line = line;
          where.column = 1;
          error_expr(&where, "invalid local name: %s", name.c_str());
        }
        std::string plain;
        for (char c : name)
          if (c != '$') plain.push_back(c);
        b.locals.push_back(upper(plain));
        i = comma + 1;
      }
      b.text += '\n';  // the lines after it keep their numbers
      continue;
    }
    b.text += text;
  }
}

// The names of an expansion (parameters, then LOCAL names) and their texts.
struct Names {
  const std::vector<std::string>* names[2];
  const std::vector<std::string>* values[2];

  const std::string* find(std::string_view word) const {
    // A `$` inside a name is not part of it (WBOOT$ENTRY).
    std::string plain;
    if (word.find('$') != std::string_view::npos) {
      for (char c : word)
        if (c != '$') plain.push_back(c);
      word = plain;
    }
    for (int k = 0; k < 2; ++k) {
      const std::vector<std::string>& n = *names[k];
      for (size_t i = 0; i < n.size(); ++i)
        if (n[i].size() == word.size() && keyword_equal(word, n[i].c_str())) return &(*values[k])[i];
    }
    return nullptr;
  }
  // The name of a parameter or LOCAL name that begins at i, if one does.
  const std::string* at(std::string_view line, size_t i) const {
    if (i >= line.size() || !word_start(line[i])) return nullptr;
    size_t j = i;
    while (j < line.size() && word_char(line[j])) ++j;
    return find(line.substr(i, j - i));
  }
};

// Inside quotes only a name joined by `&` on either side is replaced, and
// such a `&` is dropped ('&X', 'X&', 'X&Y').
void substitute_quoted(std::string_view text, const Names& names, std::string& out) {
  // Whether the word that ends just before i is a parameter or LOCAL name.
  auto name_before = [&](size_t i) {
    size_t b = i;
    while (b > 0 && word_char(text[b - 1])) --b;
    return b < i && word_start(text[b]) && names.find(text.substr(b, i - b)) != nullptr;
  };
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (word_start(c)) {
      size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      const std::string* value = names.find(text.substr(i, j - i));
      bool joined = (i > 0 && text[i - 1] == '&') || (j < text.size() && text[j] == '&');
      if (value && joined) out += *value;
      else out.append(text.substr(i, j - i));
      i = j;
    } else if (is_digit(c)) {
      size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      out.append(text.substr(i, j - i));
      i = j;
    } else {
      if (!(c == '&' && (name_before(i) || names.at(text, i + 1)))) out.push_back(c);
      ++i;
    }
  }
}

// One body line with each parameter and LOCAL name replaced by its text; a
// `&` next to one of them joins it to the text beside it and is dropped, and
// `##` between two words joins them.
// Comments are kept, but `;;` comments are not expanded at all.
void substitute_line(std::string_view line, const Names& names, std::string& out) {
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == ';') {
      if (i + 1 < line.size() && line[i + 1] == ';') {
        out.push_back('\n');
      } else {
        out.append(line.substr(i));
      }
      return;
    }
    if (opens_quote(line, i)) {
      size_t j = quoted_end(line, i);
      bool closed = j > i + 1 && line[j - 1] == c;
      out.push_back(c);
      substitute_quoted(line.substr(i + 1, (closed ? j - 1 : j) - i - 1), names, out);
      if (closed) out.push_back(c);
      i = j;
    } else if (word_start(c)) {
      size_t j = i;
      while (j < line.size() && word_char(line[j])) ++j;
      const std::string* value = names.find(line.substr(i, j - i));
      if (value) out += *value;
      else out.append(line.substr(i, j - i));
      if (j < line.size() && line[j] == '&' && (value || names.at(line, j + 1))) ++j;
      i = j;
    } else if (is_digit(c)) {
      size_t j = i;
      while (j < line.size() && word_char(line[j])) ++j;
      out.append(line.substr(i, j - i));
      i = j;
    } else if (c == '#' && i + 2 < line.size() && line[i + 1] == '#' && i > 0 && word_char(line[i - 1]) &&
               word_char(line[i + 2])) {
      i += 2;  // pasmo's ## pastes the words on either side
    } else {
      if (!(c == '&' && names.at(line, i + 1))) out.push_back(c);
      ++i;
    }
  }
}

// A copy of a body for one expansion. A macro defined inside it keeps its
// lines as written: the names of the outer block are not replaced there.
void substitute(const Body& b, const std::vector<std::string>& values, std::string& out) {
  std::vector<std::string> locals;
  for (size_t i = 0; i < b.locals.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "??%04X", ++_cm.locals & 0xFFFFu);
    locals.emplace_back(name);
  }
  Names names{{&b.params, &b.locals}, {&values, &locals}};
  std::vector<Opener> open;
  int inner_macros = 0;
  std::string_view text = b.text;
  for (size_t i = 0; i < text.size();) {
    size_t e = text.find('\n', i);
    e = e == std::string::npos ? text.size() : e + 1;
    std::string_view line = text.substr(i, e - i);
    i = e;
    LineWords w = words_of(line);
    Opener o = keyword_equal(w.first, "endm") ? OPENS_NONE : opener(w);
    if (o == OPENS_MACRO) ++inner_macros;
    if (inner_macros) out.append(line);
    else substitute_line(line, names, out);
    if (o) open.push_back(o);
    if (keyword_equal(w.first, "endm") && !open.empty()) {
      if (open.back() == OPENS_MACRO) --inner_macros;
      open.pop_back();
    }
  }
}

void check_size(const Token* at, size_t size) {
  if (static_cast<int64_t>(size) + _cm.chars > EXPANSION_CHARS_MAX) error_expr(at, "macro expansion too large.");
}

// Reads the expansion next, as a source named like the body's file.
void open_expansion(const Token* at, const Body& b, const std::string& text, bool link_repeat) {
  if (++_cm.expansions > EXPANSIONS_MAX) error_expr(at, "macro expansion too large.");
  check_size(at, text.size());
  _cm.chars += static_cast<int64_t>(text.size());
  source_open_expansion(b.file, b.line, text, at->text.c_str(), at);
  int lines = 0;
  for (char c : b.text) lines += c == '\n';
  source_repeat_lines(lines);
  _cm.frames.push_back({_source->token_name, link_repeat});
}

// An argument of a call or a list: its text, and for `%EXPR` where the
// `%` stands in the line.
struct Arg {
  std::string text;
  size_t percent = std::string::npos;
  bool bracketed = false;
  bool bang = false;  // a `!` ends it: another statement follows on the line
};

// The arguments from pos on, split at the commas outside quotes,
// parentheses and `<...>`; `<...>` gives its inside as one argument.
std::vector<Arg> split_args(std::string_view line, size_t pos) {
  std::vector<Arg> args;
  size_t end = line.size();
  auto skip_blanks = [&] {
    while (pos < end && blank(line[pos])) ++pos;
  };
  skip_blanks();
  if (pos >= end || line[pos] == ';') return args;
  for (;;) {
    Arg& arg = args.emplace_back();
    skip_blanks();
    if (pos < end && line[pos] == '%') arg.percent = pos;
    size_t start = pos;
    int parens = 0;
    while (pos < end && line[pos] != ';' && (parens > 0 || line[pos] != ',')) {
      char c = line[pos];
      if (c == '!' && !(pos + 1 < end && line[pos + 1] == '=')) {
        arg.bang = true;
        break;
      }
      if (c == '<' && pos == start) {
        // The brackets' inside, with their nesting and quotes, as it is.
        int depth = 0;
        size_t j = pos;
        for (; j < end; j = opens_quote(line, j) ? quoted_end(line, j) : j + 1) {
          if (line[j] == '<') ++depth;
          if (line[j] == '>' && --depth == 0) break;
        }
        arg.text.append(line.substr(pos + 1, (j < end ? j : end) - pos - 1));
        arg.bracketed = true;
        pos = j < end ? j + 1 : end;
        start = pos;
        continue;
      }
      if (c == '(') ++parens;
      if (c == ')' && parens > 0) --parens;
      pos = opens_quote(line, pos) ? quoted_end(line, pos) : pos + 1;
    }
    std::string rest = trim(line.substr(start, pos - start));
    if (arg.bracketed) arg.text += rest;
    else arg.text = rest;
    if (arg.bang || pos >= end || line[pos] != ',') break;
    ++pos;
  }
  return args;
}

// The value of a `%EXPR` argument as text in the radix: the expression is read
// from the line's Tokens, which the caller has scanned up to it.
std::string percent_value(const std::string& line, const Arg& arg) {
  std::string_view digits = std::string_view(arg.text).substr(1);
  // A % before digits only: the number itself (the scanner may have read
  // it as a binary number).
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    uint32_t v = 0;
    for (char c : digits) {
      if (static_cast<unsigned>(c - '0') >= classic_radix()) error("invalid number: %s", arg.text.c_str());
      v = v * classic_radix() + static_cast<uint32_t>(c - '0');
    }
    return classic_radix_text(v & 0xFFFFu);
  }
  while (!at_line_end() && offset_of(line, curr()->column) < arg.percent) scan();
  if (offset_of(line, curr()->column) != arg.percent) error_expr(curr(), "value expected after %%: %s", arg.text.c_str());
  Token* t = curr();
  if (t->type == TK_NUMBER && !t->quoted && t->text[0] == '%') {
    // Read as a binary number where an operand begins: here the % only
    // evaluates, and its digits are decimal.
    std::string rest(t->text.data() + 1, t->text.size() - 1);
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
      error_expr(t, "value expected after %%: %s", arg.text.c_str());
    uint32_t v = 0;
    for (char c : rest) {
      if (static_cast<unsigned>(c - '0') >= classic_radix()) error_expr(t, "invalid number: %s", arg.text.c_str());
      v = v * classic_radix() + static_cast<uint32_t>(c - '0');
    }
    t->value = static_cast<int32_t>(v);
    t->text = rest;
  } else if (t->type == TK_PERCENT) {
    scan();
  } else {
    error_expr(t, "value expected after %%: %s", arg.text.c_str());
  }
  Tree value(parse_expr());
  if (value->type != TK_NUMBER) error_expr(value.get(), "constant expression expected.");
  if (!at_line_end() && !curr_is(TK_COMMA))
    error_expr(curr(), "comma expected. [Found: '%s'(#%i)]", curr()->text.c_str(), curr()->type);
  return classic_radix_text(static_cast<uint32_t>(value->value) & 0xFFFFu);
}

// The arguments after the current Token, to the end of its line, which is
// then dropped.
std::vector<std::string> read_args() {
  std::vector<std::string> texts;
  if (next_is(TK_NEWLINE) || next_is(TK_END)) {
    end_line();
    return texts;
  }
  std::string line = raw_line();
  std::vector<Arg> args = split_args(line, offset_of(line, _next->column));
  if (!args.empty() && args.back().bang)
    error_expr(curr(), "statement after a macro call on its line not supported: %s", curr()->text.c_str());
  scan();
  for (const Arg& arg : args) texts.push_back(arg.percent == std::string::npos ? arg.text : percent_value(line, arg));
  end_line();
  return texts;
}

bool reserved(const Token* t) {
  static const char* const words[] = {"macro", "endm", "rept", "irp", "irpc", "exitm", "local",
                                      "equ",   "set",  "defl", "aset", "if",  "else", "endif",
                                      "end",   "org",  "db",   "dw",  "ds",   "include"};
  for (const char* w : words)
    if (keyword_equal(t->text, w)) return true;
  return false;
}

// NAME MACRO P1, ... | MACRO NAME[,] P1, ...: the current Token is the name.
void define(const Token* directive) {
  preproc_check_link_branch();
  Token* t = curr();
  Tree name(clone_expr(t));
  if (t->type != TK_NAME || reserved(t) || is_mnemonic(t) || is_prefix(t))
    error_expr(t, "invalid macro name: %s", t->text.c_str());
  std::string key = upper(t->text);
  scan();
  while (curr_is(TK_COLON)) scan();
  if (curr_is(TK_NAME) && curr_is_keyword("macro")) scan();
  else if (curr_is(TK_COMMA) && directive) scan();
  Body macro;
  while (!at_line_end()) {
    Token* p = curr();
    bool repeated = false;
    for (const std::string& q : macro.params) repeated |= q == upper(p->text);
    if ((p->type != TK_NAME && p->type != TK_REGISTER) || repeated)
      error_expr(p, "invalid macro parameter: %s", p->text.c_str());
    macro.params.push_back(upper(p->text));
    scan();
    if (!curr_is(TK_COMMA)) break;
    scan();
  }
  check_line_end();
  read_body(name.get(), "macro", macro);
  // A macro defined again is the new one from here on (as pasmo and M80).
  _cm.macros[key] = std::move(macro);
}

void call(const Body& m) {
  Tree at(clone_expr(curr()));
  std::vector<std::string> args = read_args();
  // Missing arguments are empty, extra ones are not used.
  args.resize(m.params.size());
  std::string text;
  substitute(m, args, text);
  if (!text.empty()) open_expansion(at.get(), m, text, false);
}

// REPT N: a count known here writes the body N times; one that only the
// linker knows repeats it there, under the conditions of its branches.
void parse_rept() {
  Tree at(clone_expr(curr()));
  std::string count_text = next_is(TK_NEWLINE) || next_is(TK_END)
                               ? std::string()
                               : operand_text(raw_line(), offset_of(raw_line(), _next->column));
  scan();
  Tree count(parse_expr());
  check_line_end();
  Body b;
  read_body(at.get(), "rept", b);
  const std::vector<std::string> none;
  if (count->type == TK_NUMBER) {
    if (count->value < 0) error_expr(at.get(), "times count negative: %i", count->value);
    // Bounded before the copies are made, however short the body.
    if (!b.text.empty() && static_cast<int64_t>(count->value) > EXPANSION_CHARS_MAX / static_cast<int64_t>(b.text.size()))
      error_expr(at.get(), "macro expansion too large.");
    std::string text;
    for (int32_t i = 0; i < count->value && !b.text.empty(); ++i) {
      substitute(b, none, text);
      check_size(at.get(), text.size());
    }
    if (!text.empty()) open_expansion(at.get(), b, text, false);
    return;
  }
  if (!parse_is_linkable(count.get())) error_expr(count.get(), "constant value expected.");
  preproc_check_link_branch();
  generate(count.get(), 0, false);
  out(RT_REPEAT, 0, 0, nullptr, 0);
  std::string text;
  substitute(b, none, text);
  if (text.empty()) {
    out(RT_END_REPEAT, 0, 0, nullptr, 0);
    return;
  }
  preproc_link_region_open(at.get(), count_text);
  open_expansion(at.get(), b, text, true);
}

// IRP X,<A,B,C> (or X,A,B,C) | IRPC X,ABC (or X,<A B>): the body once per
// item or character, X its text; an empty list gives one empty X.
void parse_irp(bool chars) {
  Tree at(clone_expr(curr()));
  scan();
  Token* p = curr();
  if (p->type != TK_NAME && p->type != TK_REGISTER) error_expr(p, "invalid macro parameter: %s", p->text.c_str());
  Body b;
  b.params.push_back(upper(p->text));
  if (!next_is(TK_COMMA)) error_expr(p, "comma expected after %s", p->text.c_str());
  std::string line = raw_line();
  size_t pos = offset_of(line, _next->column) + 1;
  std::vector<std::string> items;
  bool bang = false;
  if (chars) {
    while (pos < line.size() && blank(line[pos])) ++pos;
    std::string list;
    if (pos < line.size() && line[pos] == '<') {
      std::vector<Arg> args = split_args(line, pos);
      list = args.empty() ? "" : args[0].text;
      bang = !args.empty() && args.back().bang;
    } else {
      size_t e = pos;
      while (e < line.size() && !blank(line[e]) && line[e] != ';' && line[e] != '!') ++e;
      list = line.substr(pos, e - pos);
      std::string rest = operand_text(line, e);
      bang = !rest.empty() && rest[0] == '!';
    }
    for (char c : list) items.emplace_back(1, c);
  } else {
    std::vector<Arg> args = split_args(line, pos);
    bang = !args.empty() && args.back().bang;
    if (args.size() == 1 && args[0].bracketed) args = split_args(args[0].text, 0);
    for (const Arg& a : args) items.push_back(a.text);
  }
  if (bang) error_expr(at.get(), "statement after %s on its line not supported.", at->text.c_str());
  if (items.empty()) items.emplace_back();
  end_line();
  read_body(at.get(), chars ? "irpc" : "irp", b);
  std::string text;
  for (const std::string& item : items) {
    if (b.text.empty()) break;
    substitute(b, std::vector<std::string>{item}, text);
    check_size(at.get(), text.size());
  }
  if (!text.empty()) open_expansion(at.get(), b, text, false);
}

// EXITM: the rest of the innermost expansion is not read; its blocks close.
void parse_exitm() {
  Tree at(clone_expr(curr()));
  scan();
  check_line_end();
  if (_cm.frames.empty() || _cm.frames.back().source != _source->token_name)
    error_expr(at.get(), "%s without macro.", at->text.c_str());
  preproc_close_source_blocks();
  end_line();
  _source->at = _source->end;
}

// Whether a statement of the kind a repetition of the linker's may not
// hold starts here: a line of the macro language or a conditional.
bool preproc_word(const Token* t) {
  static const char* const words[] = {"macro", "endm",  "rept",   "irp",  "irpc",  "exitm", "local",
                                      "if",    "ife",   "ifdef",  "ifndef", "ifb", "ifnb",  "ifidn",
                                      "ifdif", "if1",   "if2",    "else", "elif",  "endif", "include",
                                      "maclib", "incbin"};
  for (const char* w : words)
    if (keyword_equal(t->text, w)) return true;
  return !_cm.macros.empty() && _cm.macros.count(upper(t->text));
}

// The line hook's work; the caller refuses it after times.
bool macro_line(bool line_start) {
  Token* t = curr();
  if (_link_branches && !_cm.frames.empty() && _cm.frames.back().link_repeat && preproc_word(t))
    preproc_refuse_in_link_branch();
  if (next_is(TK_COLON)) {
    // NAME: MACRO defines NAME too (as pasmo reads it).
    if (!line_start || !keyword_equal(words_of(raw_line()).second, "macro")) return false;
    define(nullptr);
    return true;
  }
  if (line_start && next_is_keyword("macro") && !curr_is_keyword("macro")) {
    define(nullptr);
    return true;
  }
  switch (t->text[0] | 0x20) {
    case 'm':
      if (line_start && curr_is_keyword("macro") && !next_is_keyword("equ")) {
        Tree at(clone_expr(t));
        scan();
        define(at.get());
        return true;
      }
      break;
    case 'e':
      if (curr_is_keyword("endm")) error_expr(t, "%s without macro.", t->text.c_str());
      if (curr_is_keyword("exitm")) {
        parse_exitm();
        return true;
      }
      break;
    case 'r':
      if (curr_is_keyword("rept") && !next_is_keyword("equ")) {
        parse_rept();
        return true;
      }
      break;
    case 'i':
      if ((curr_is_keyword("irp") || curr_is_keyword("irpc")) && !next_is_keyword("equ")) {
        parse_irp(curr_is_keyword("irpc"));
        return true;
      }
      break;
    case 'l':
      if (curr_is_keyword("local")) error_expr(t, "%s without macro.", t->text.c_str());
      break;
    default: break;
  }
  if (_cm.macros.empty()) return false;
  auto m = _cm.macros.find(upper(t->text));
  if (m == _cm.macros.end()) return false;
  static const char* const definers[] = {"equ", "set", "defl", "aset", "macro"};
  for (const char* w : definers)
    if (next_is_keyword(w)) return false;
  call(m->second);
  return true;
}

}  // namespace

bool classic_macro_line(bool line_start) {
  Token* t = curr();
  if (t->type != TK_NAME) return false;
  if (_times_depth > 0) [[unlikely]] {
    // A copy, for the message: the line's Tokens are gone when it is known.
    Tree at(clone_expr(t));
    if (macro_line(line_start)) error_expr(at.get(), "not allowed after times: %s", at->text.c_str());
    return false;
  }
  return macro_line(line_start);
}

void classic_macro_source_end() {
  if (_cm.frames.empty() || _cm.frames.back().source != _source->token_name) return;
  bool link_repeat = _cm.frames.back().link_repeat;
  _cm.frames.pop_back();
  if (link_repeat) {
    out(RT_END_REPEAT, 0, 0, nullptr, 0);
    preproc_link_region_close();
  }
}

void classic_macro_reset() { _cm = State{}; }

}  // namespace krel::as

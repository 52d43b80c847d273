// nasm's preprocessor. `%` lines are taken by the parser's line hook, names
// that stand for single-line macros and multi-line macro calls by the
// scanner's name hook, and the lines of a macro body get their parameters
// by the line-text hook as they are read; every text a macro stands for is
// read back through the source reader, so its Tokens and messages name the
// expansion as the kit's own macros do.
#include "preprocessor.h"
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "diag.h"
#include "emit.h"
#include "expr.h"
#include "object.h"
#include "parser.h"
#include "preproc.h"
#include "scanner.h"
#include "source.h"

namespace krel::as {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The characters of an identifier as nasm reads them.
bool id_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '?' || c == '@' ||
         c == '$' || c == '#' || c == '~';
}
bool id_char(char c) { return id_start(c) || is_digit(c); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// The end of a quoted string that starts at i (its closing quote + 1).
size_t skip_string(std::string_view s, size_t i) {
  char q = s[i];
  size_t j = i + 1;
  while (j < s.size() && s[j] != q) j += (q == '`' && s[j] == '\\') ? 2 : 1;
  return j < s.size() ? j + 1 : s.size();
}

// The text of a line up to its comment.
std::string strip_comment(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ';') return std::string(s.substr(0, i));
    if (s[i] == '\'' || s[i] == '"' || s[i] == '`') i = skip_string(s, i);
    else ++i;
  }
  return std::string(s);
}

// A single-line macro: its parameters and body.
struct Define {
  std::vector<std::string> params;
  std::string body;
  bool has_params = false;
};
std::unordered_map<std::string, Define> _defines;   // %define: by name
std::unordered_map<std::string, Define> _idefines;  // %idefine: by lower-case name
// Names that %assign gave a value: constants of the module.
std::unordered_set<std::string> _assigned;

// A multi-line macro.
struct Macro {
  std::string name;
  int min = 0, max = 0;
  bool greedy = false;
  std::vector<std::string> defaults;
  std::string body;
  const char* file = nullptr;
  int line = 0;
};
// By name: the macros of that name, one per parameter count (overloads).
std::unordered_map<std::string, std::deque<Macro>> _macros, _imacros;

const std::deque<Macro>* find_macros(const std::string& name) {
  if (auto it = _macros.find(name); it != _macros.end()) return &it->second;
  if (_imacros.empty()) return nullptr;
  if (auto it = _imacros.find(lower(name)); it != _imacros.end()) return &it->second;
  return nullptr;
}

// The macro of the list that takes `given` arguments: the latest defined.
const Macro* pick_macro(const std::deque<Macro>& list, int given) {
  for (auto m = list.rbegin(); m != list.rend(); ++m)
    if (given >= m->min && (given <= m->max || m->greedy)) return &*m;
  return nullptr;
}

// What an expansion on the source stack reads: a macro call (its
// arguments, turned by %rotate) or a %rep (the rounds left).
struct Context {
  bool is_rep = false;
  std::vector<std::string> args;
  int rotate = 0;
  int serial = 0;
  long rounds_left = 0;
  int first_line = 0;
  // A %rep whose count only the linker knows: its body, read once, is a
  // REPEAT of the linker's, closed where the body ends.
  bool linked = false;
  const char* file = nullptr;
  int line = 0, column = 0;
  std::string text;
};
std::deque<Context> _contexts;
int _serial = 0;

// An open %if: where it began (and on which entry of the stack), whether a
// branch was taken; a condition only the linker knows writes IF records,
// as the kit's own if does.
struct Cond {
  const char* file;
  int line;
  int depth;
  bool taken = false;
  bool else_seen = false;
  int link_ifs = 0;
  bool in_else = false;
  // The last condition left to the linker: where it stands and its text.
  int cond_line = 0, cond_column = 0;
  std::string cond_text;
};
std::vector<Cond> _conds;

// Bounds on expansions, for macros that call themselves.
constexpr int EXPANSIONS_MAX = 1000000;
constexpr int32_t REP_MAX = 1000000;  // rounds of one %rep, as nasm allows
constexpr int64_t ROUNDS_MAX = 10000000;  // rounds of all %rep of a run
int64_t _rounds = 0;
int _expansions = 0;

Context* context_of(const SourceFile* f) {
  return f->inline_tag && !f->inline_text ? static_cast<Context*>(const_cast<void*>(f->inline_tag)) : nullptr;
}

// The innermost macro call whose lines are being read (none past a file).
Context* current_macro() {
  for (int i = _sources_current; i >= 0; --i) {
    const SourceFile* f = _sources[i];
    if (f->is_file) return nullptr;
    if (Context* c = context_of(f); c && !c->is_rep) return c;
  }
  return nullptr;
}

// The entry of the stack that a line belongs to: the innermost file or
// expansion (the inline texts of its words stand inside its line).
int depth() {
  int i = _sources_current;
  while (i > 0 && _sources[i]->inline_text) --i;
  return i;
}

// Inline texts that were read to their end are closed, so that raw lines
// are read from the source below them.
void settle() {
  while (_source->inline_text && *_source->at == 0) source_close();
}

// The rest of the current line, raw, up to its comment; nothing consumed.
std::string line_rest() {
  const unsigned char* p = _source->at;
  const unsigned char* e = p;
  while (*e && *e != '\n') ++e;
  return strip_comment(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(e - p)));
}

// Reads a raw line; false at the end of the entry.
bool raw_line(std::string* text) {
  text->clear();
  return source_line_rest(text);
}

// The first word after a % that begins a raw line, lower case; empty for
// another line.
std::string directive_of(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  if (i >= line.size() || line[i] != '%') return "";
  size_t j = ++i;
  while (j < line.size() && id_char(line[j])) ++j;
  return lower(std::string_view(line).substr(i, j - i));
}

bool starts_if(const std::string& d) { return d.size() >= 2 && d.compare(0, 2, "if") == 0; }
bool starts_elif(const std::string& d) { return d.size() >= 4 && d.compare(0, 4, "elif") == 0; }

Token token_at(const char* file, int line, int column) {
  Token t;
  t.file_name = file;
  t.line = line;
  t.column = column;
  return t;
}

// ---- single-line macros ----

const Define* find_define(const std::string& name) {
  if (!_defines.empty())
    if (auto d = _defines.find(name); d != _defines.end()) return &d->second;
  if (!_idefines.empty())
    if (auto d = _idefines.find(lower(name)); d != _idefines.end()) return &d->second;
  return nullptr;
}

// Whether a text of this macro is being read (a macro is not expanded in
// its own text).
bool define_active(const Define* d) {
  for (int i = _sources_current; i >= 0; --i)
    if (_sources[i]->inline_text && _sources[i]->inline_tag == d) return true;
  return false;
}

// Splits "a, b, c" at the commas outside strings, parentheses and braces.
std::vector<std::string> split_args(std::string_view s, bool braces_only) {
  std::vector<std::string> args;
  std::string arg;
  int depth = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      size_t j = skip_string(s, i);
      arg.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '{' || (!braces_only && c == '(')) ++depth;
    if ((c == '}' || (!braces_only && c == ')')) && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      args.push_back(trim(arg));
      arg.clear();
    } else {
      arg.push_back(c);
    }
    ++i;
  }
  args.push_back(trim(arg));
  // A braced argument stands for what the braces hold.
  for (std::string& a : args)
    if (a.size() >= 2 && a.front() == '{' && a.back() == '}') a = trim(std::string_view(a).substr(1, a.size() - 2));
  return args;
}

// The body with each parameter word replaced by its argument.
std::string replace_params(const Define& d, const std::vector<std::string>& args) {
  const std::string& b = d.body;
  std::string out;
  for (size_t i = 0; i < b.size();) {
    if (b[i] == '\'' || b[i] == '"' || b[i] == '`') {
      size_t j = skip_string(b, i);
      out.append(b, i, j - i);
      i = j;
    } else if (id_start(b[i]) || is_digit(b[i])) {
      size_t j = i;
      while (j < b.size() && id_char(b[j])) ++j;
      std::string word = b.substr(i, j - i);
      size_t k = 0;
      while (k < d.params.size() && d.params[k] != word) ++k;
      out += k < d.params.size() ? args[k] : word;
      i = j;
    } else {
      out.push_back(b[i++]);
    }
  }
  return out;
}

std::string expand_text(const std::string& text, int depth = 0);
// The macros whose text expand_text is reading.
std::vector<const Define*> _expanding;

// `%+` joins what stands on its two sides.
std::string paste(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\'' || text[i] == '"' || text[i] == '`') {
      size_t j = skip_string(text, i);
      out.append(text, i, j - i);
      i = j;
    } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '+') {
      while (!out.empty() && is_space(out.back())) out.pop_back();
      i += 2;
      while (i < text.size() && is_space(text[i])) ++i;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// The text with its single-line macros expanded, as %xdefine and the text
// tests of %if read it.
std::string expand_text(const std::string& text, int depth) {
  if (depth > 64) error("macro nesting too deep.");
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      size_t j = skip_string(text, i);
      out.append(text, i, j - i);
      i = j;
    } else if (is_digit(c)) {
      size_t j = i;
      while (j < text.size() && id_char(text[j])) ++j;
      out.append(text, i, j - i);
      i = j;
    } else if (id_start(c) && c != '$') {
      size_t j = i;
      while (j < text.size() && id_char(text[j])) ++j;
      std::string word = text.substr(i, j - i);
      const Define* d = find_define(word);
      // A macro is not expanded in its own text.
      if (d && (define_active(d) || std::find(_expanding.begin(), _expanding.end(), d) != _expanding.end()))
        d = nullptr;
      if (!d) {
        out += word;
        i = j;
        continue;
      }
      std::vector<std::string> args;
      if (d->has_params) {
        size_t k = j;
        while (k < text.size() && is_space(text[k])) ++k;
        if (k >= text.size() || text[k] != '(') {
          out += word;
          i = j;
          continue;
        }
        int level = 0;
        size_t e = k;
        for (; e < text.size(); ++e) {
          if (text[e] == '\'' || text[e] == '"' || text[e] == '`') {
            e = skip_string(text, e) - 1;
            continue;
          }
          if (text[e] == '(') ++level;
          if (text[e] == ')' && --level == 0) break;
        }
        if (e >= text.size()) error("expected `)' after macro arguments: %s", word.c_str());
        args = split_args(std::string_view(text).substr(k + 1, e - k - 1), false);
        if (args.size() == 1 && args[0].empty() && d->params.empty()) args.clear();
        if (args.size() != d->params.size())
          error("single-line macro `%s' exists, but not taking %i parameters", word.c_str(),
                static_cast<int>(args.size()));
        j = e + 1;
      }
      _expanding.push_back(d);
      out += expand_text(paste(replace_params(*d, args)), depth + 1);
      _expanding.pop_back();
      i = j;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// ---- expressions ----

// Stops at the first name that no earlier line defined: the preprocessor
// reads only what is known when its line is read.
void check_defined_before(const Token* t) {
  if (!t) return;
  if (t->type == TK_NAME || t->type == TK_LOCAL_LABEL) {
    std::string name = t->text.str();
    if (!parse_is_defined(name) && !consts_exists(name) && !_assigned.count(name))
      error_expr(t, "symbol `%s' not defined before use", name.c_str());
  }
  check_defined_before(t->left);
  check_defined_before(t->right);
}

// The value of a text, read by the kit's expression parser at the line of
// `at`: a number, or a tree that only the linker computes.
Tree eval(const std::string& text, const Token* at) {
  source_open_inline(text + "\n", nullptr, at->line, at->column);
  scan();
  if (curr_is(TK_NEWLINE)) error_expr(at, "expression expected after %s", at->text.c_str());
  Tree value(parse_expr());
  if (!curr_is(TK_NEWLINE))
    error_expr(curr(), "new line expected. [Found: '%s'(#%i)]", curr()->text.c_str(), curr()->type);
  settle();
  check_defined_before(value.get());
  if (value->type != TK_NUMBER && !parse_is_linkable(value.get()))
    error_expr(value.get(), "constant value expected.");
  return value;
}

int64_t eval_number(const std::string& text, const Token* at, const char* what) {
  Tree value = eval(text, at);
  if (value->type != TK_NUMBER) error_expr(at, "non-constant value given to `%s'", what);
  return value->value;
}

// ---- conditions ----

// Skips the lines of a branch not taken, up to the %elif, %else or %endif
// of its %if, which is then read as usual.
void skip_branch() {
  settle();
  const Cond& c = _conds.back();
  int nested = 0;
  std::string line;
  for (;;) {
    const unsigned char* p = _source->at;
    std::string head;
    while (*p && *p != '\n') head.push_back(static_cast<char>(*p++));
    std::string d = directive_of(head);
    if (starts_if(d)) {
      ++nested;
    } else if (d == "endif") {
      if (nested-- == 0) return;
    } else if ((starts_elif(d) || d == "else") && nested == 0) {
      return;
    }
    if (!raw_line(&line)) {
      Token at = token_at(c.file, c.line, 1);
      error_expr(&at, "expected `%%endif' before end of file");
    }
  }
}

// The test of an %if or %elif line: word is the directive without its
// "if" or "elif". Returns 1 or 0, or -1 for a condition of the linker's
// (whose IF record is written).
int test(const std::string& word, const std::string& arg, const Token* at, Cond& cond) {
  std::string t = word;
  bool negate = false;
  static const char* const tests[] = {"", "def", "idn", "idni", "num", "str", "id", "empty", "macro"};
  auto known = [&](const std::string& w) {
    for (const char* k : tests)
      if (w == k) return true;
    return false;
  };
  if (!known(t) && t.size() > 0 && t[0] == 'n' && known(t.substr(1))) {
    negate = true;
    t = t.substr(1);
  }
  if (!known(t)) error_expr(at, "unknown preprocessor directive `%s'", at->text.c_str());
  bool result = false;
  if (t.empty()) {
    Tree value = eval(arg, at);
    if (value->type != TK_NUMBER) {
      if (negate) {
        // %ifn: the linker tests the value == 0.
        Token* zero = new Token(*at);
        zero->type = TK_NUMBER;
        zero->value = 0;
        zero->text = "0";
        Token* eq = new Token(*at);
        eq->type = TK_EQ;
        eq->text = "==";
        eq->left = value.release();
        eq->right = zero;
        value.reset(eq);
      }
      generate(value.get(), 0, false);
      out(RT_IF, 0, 0, nullptr, 0);
      if (cond.link_ifs++ == 0) ++_link_branches;
      cond.in_else = false;
      cond.cond_line = at->line;
      cond.cond_column = at->column;
      cond.cond_text = at->text.str() + " " + trim(arg);
      return -1;
    }
    result = value->value != 0;
  } else if (t == "def") {
    std::string name = trim(arg);
    // -D names are constants that no line of the source defined.
    result = find_define(name) || _assigned.count(name) || (consts_exists(name) && !parse_is_defined(name));
  } else if (t == "macro") {
    // NAME [N[-M]]: a macro of that name whose counts meet the range.
    std::string text = trim(arg);
    size_t blank = text.find_first_of(" \t");
    std::string name = text.substr(0, blank);
    std::string range = blank == std::string::npos ? "" : trim(std::string_view(text).substr(blank));
    long lo = 0, hi = 1 << 20;
    if (!range.empty()) {
      size_t k = 0;
      auto number = [&](long* n) {
        if (k >= range.size() || !is_digit(range[k])) error_expr(at, "`%s' expects a parameter count", at->text.c_str());
        *n = 0;
        while (k < range.size() && is_digit(range[k]) && *n < 100000) *n = *n * 10 + (range[k++] - '0');
      };
      number(&lo);
      hi = lo;
      if (k < range.size() && range[k] == '-') {
        ++k;
        if (k < range.size() && range[k] == '*') ++k, hi = 1 << 20;
        else number(&hi);
      }
      if (k < range.size()) error_expr(at, "`%s' expects a parameter count", at->text.c_str());
    }
    if (const std::deque<Macro>* list = find_macros(name))
      for (const Macro& m : *list) result |= m.min <= hi && lo <= (m.greedy ? 1 << 20 : m.max);
  } else if (t == "idn" || t == "idni") {
    // As nasm compares them: blanks before each text do not count, blanks
    // inside count as one, those before the comma do.
    std::string text = expand_text(arg);
    size_t comma = std::string::npos;
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\'' || text[k] == '"' || text[k] == '`') k = skip_string(text, k) - 1;
      else if (text[k] == ',') {
        comma = k;
        break;
      }
    }
    if (comma == std::string::npos)
      error_expr(at, "`%s' expects two comma-separated arguments", at->text.c_str());
    auto squeeze = [](std::string_view s) {
      std::string out;
      size_t k = 0;
      while (k < s.size() && is_space(s[k])) ++k;
      for (; k < s.size(); ++k) {
        if (is_space(s[k])) {
          if (out.empty() || out.back() != ' ') out.push_back(' ');
        } else {
          out.push_back(s[k]);
        }
      }
      return out;
    };
    std::string a = squeeze(std::string_view(text).substr(0, comma)), b = trim(squeeze(std::string_view(text).substr(comma + 1)));
    result = t == "idn" ? a == b : lower(a) == lower(b);
  } else {
    std::string s = trim(expand_text(arg));
    if (t == "empty") {
      result = s.empty();
    } else if (t == "num") {
      result = !s.empty() && is_digit(s[0]);
      for (char c : s) result = result && id_char(c);
    } else if (t == "str") {
      result = !s.empty() && (s[0] == '\'' || s[0] == '"' || s[0] == '`') && skip_string(s, 0) == s.size();
    } else {  // id
      result = !s.empty() && id_start(s[0]) && !is_digit(s[0]);
      for (char c : s) result = result && id_char(c);
    }
  }
  return result != negate;
}

void directive_if(const std::string& word, const std::string& arg, const Token* at) {
  Cond& c = _conds.emplace_back();
  c.file = at->file_name;
  c.line = at->line;
  c.depth = depth();
  int r = test(word.substr(2), arg, at, c);
  c.taken = r == 1;
  if (r == 0) skip_branch();
}

Cond& current_cond(const Token* at, const char* name) {
  if (_conds.empty() || _conds.back().depth != depth())
    error_expr(at, "`%s': no matching `%%if'", name);
  return _conds.back();
}

void directive_else(const std::string& word, const std::string& arg, const Token* at) {
  std::string name = "%" + word;
  Cond& c = current_cond(at, name.c_str());
  if (c.else_seen) error_expr(at, "`%s' after `%%else'", name.c_str());
  bool elif = word != "else";
  c.else_seen = !elif;
  if (c.taken) {
    skip_branch();
    return;
  }
  if (c.link_ifs && !c.in_else) {
    out(RT_ELSE, 0, 0, nullptr, 0);
    c.in_else = true;
  }
  int r = elif ? test(word.substr(4), arg, at, c) : 1;
  c.taken = r == 1;
  if (r == 0) skip_branch();
}

void directive_endif(const Token* at) {
  Cond& c = current_cond(at, "%endif");
  for (int i = 0; i < c.link_ifs; ++i) out(RT_END_IF, 0, 0, nullptr, 0);
  if (c.link_ifs) --_link_branches;
  _conds.pop_back();
}

// ---- defining ----

// NAME at the start of text; the rest after it in *rest.
std::string take_name(const std::string& text, std::string* rest, const Token* at, const char* directive) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  size_t j = i;
  while (j < text.size() && id_char(text[j])) ++j;
  if (j == i || is_digit(text[i])) error_expr(at, "`%s' expects a macro identifier", directive);
  // The scanner joins such a name to the label before it: it would never
  // be expanded.
  if (text[i] == '.')
    error_expr(at, "a macro name that begins with a dot is not supported: %s", text.substr(i, j - i).c_str());
  *rest = text.substr(j);
  return text.substr(i, j - i);
}

void directive_define(const std::string& word, const std::string& arg, const Token* at) {
  preproc_check_link_branch();  // what it defines would hold in both branches
  std::string rest;
  std::string name = take_name(arg, &rest, at, at->text.c_str());
  Define d;
  if (!rest.empty() && rest[0] == '(') {
    size_t close = rest.find(')');
    if (close == std::string::npos) error_expr(at, "parameter identifier expected");
    d.has_params = true;
    for (std::string& p : split_args(std::string_view(rest).substr(1, close - 1), false)) {
      if (p.empty() && close == 1) break;
      if (p.empty() || !id_start(p[0])) error_expr(at, "parameter identifier expected");
      d.params.push_back(p);
    }
    rest = rest.substr(close + 1);
  }
  d.body = trim(rest);
  bool icase = word == "idefine" || word == "ixdefine";
  if (word == "xdefine" || word == "ixdefine") d.body = expand_text(d.body);
  _defines.erase(name);
  _idefines.erase(lower(name));
  (icase ? _idefines[lower(name)] : _defines[name]) = std::move(d);
}

void directive_undef(const std::string& arg, const Token* at) {
  preproc_check_link_branch();  // what it defines would hold in both branches
  std::string rest;
  std::string name = take_name(arg, &rest, at, "%undef");
  _defines.erase(name);
  _idefines.erase(lower(name));
}

// %assign NAME EXPR: the name stands for the value's digits, as a
// single-line macro; a value that only the linker computes makes it a
// constant of the module instead, given a value again by each %assign as
// equ does.
void directive_assign(const std::string& word, const std::string& arg, const Token* at) {
  preproc_check_link_branch();  // what it defines would hold in both branches
  std::string rest;
  std::string name = take_name(arg, &rest, at, "%assign");
  Token where = *at;
  where.text = name;
  Tree value = eval(rest, at);
  _defines.erase(name);
  _idefines.erase(lower(name));
  if (value->type == TK_NUMBER) {
    Define d;
    d.body = std::to_string(value->value);
    (word == "iassign" ? _idefines[lower(name)] : _defines[name]) = std::move(d);
    return;
  }
  _assigned.insert(name);
  generate(value.get(), 0, false);
  std::string symbol = consts_assign(&where, name, true);
  out(RT_SET_CONST, 0, 0, symbol.c_str(), symbol.size());
}

// The characters of a quoted string ('...' or "..."), which hold no
// escapes; a backquoted one stops (its escapes are not read here).
std::string unquote(const std::string& s, const Token* at) {
  if (s.size() >= 2 && (s[0] == '\'' || s[0] == '"') && skip_string(s, 0) == s.size())
    return s.substr(1, s.size() - 2);
  if (!s.empty() && s[0] == '`') error_expr(at, "backquoted strings are not supported in `%s'", at->text.c_str());
  error_expr(at, "`%s' expects a string", at->text.c_str());
}

// A string as nasm writes one back: in single quotes unless it holds one.
std::string quote(const std::string& s) {
  char q = s.find('\'') == std::string::npos ? '\'' : '"';
  if (q == '"' && s.find('"') != std::string::npos) error("a string with both quotes is not supported");
  return q + s + q;
}

void define_text(const std::string& name, std::string body) {
  _defines.erase(name);
  _idefines.erase(lower(name));
  Define d;
  d.body = std::move(body);
  _defines[name] = std::move(d);
}

// %strlen, %strcat, %substr, %deftok, %defstr: a single-line macro made
// from strings.
void directive_string(const std::string& word, const std::string& arg, const Token* at) {
  preproc_check_link_branch();  // what it defines would hold in both branches
  std::string rest;
  std::string name = take_name(arg, &rest, at, at->text.c_str());
  if (word == "defstr") {
    define_text(name, quote(trim(rest)));
    return;
  }
  std::string text = trim(expand_text(rest));
  if (word == "strlen") {
    define_text(name, std::to_string(unquote(text, at).size()));
  } else if (word == "deftok") {
    define_text(name, trim(unquote(text, at)));
  } else if (word == "strcat") {
    std::string joined;
    for (const std::string& part : split_args(text, true)) joined += unquote(part, at);
    define_text(name, quote(joined));
  } else {  // substr
    size_t end = !text.empty() && (text[0] == '\'' || text[0] == '"') ? skip_string(text, 0) : text.size();
    std::string str = unquote(text.substr(0, end), at);
    std::string after = trim(std::string_view(text).substr(end));
    if (!after.empty() && after[0] == ',') after = after.substr(1);
    std::vector<std::string> parts = split_args(after, false);
    parts.insert(parts.begin(), "");
    if (parts.size() < 2 || parts.size() > 3 || parts[1].empty())
      error_expr(at, "`%%substr' expects a string and a position");
    int64_t start = eval_number(parts[1], at, "%substr");
    int64_t len = parts.size() == 3 ? eval_number(parts[2], at, "%substr") : 1;
    int64_t size = static_cast<int64_t>(str.size());
    if (len < 0) len = size - start + 1 + len + 1;
    if (start < 1 || start > size) {
      str.clear();
    } else {
      if (len < 0) len = 0;
      str = str.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(len, size - start + 1)));
    }
    define_text(name, quote(str));
  }
}

// Collects the raw lines of a block up to the line that closes it
// (end_words), counting the blocks of the same kind opened inside it.
std::string collect(const std::vector<const char*>& open_words, const std::vector<const char*>& end_words,
                    const Token* at, const char* missing) {
  settle();
  std::string body, line;
  int nested = 0;
  for (;;) {
    if (!raw_line(&line)) error_expr(at, "%s", missing);
    std::string d = directive_of(line);
    bool opens = false, ends = false;
    for (const char* w : open_words) opens |= d == w;
    for (const char* w : end_words) ends |= d == w;
    if (opens) ++nested;
    if (ends && nested-- == 0) return body;
    body += line;
  }
}

// %macro NAME N[-M|-*][+][.nolist] [DEFAULTS]
void directive_macro(const std::string& word, const std::string& arg, const Token* at) {
  preproc_check_link_branch();
  std::string rest;
  Macro m;
  m.name = take_name(arg, &rest, at, at->text.c_str());
  size_t i = 0;
  while (i < rest.size() && is_space(rest[i])) ++i;
  auto number = [&](int* n) {
    if (i >= rest.size() || !is_digit(rest[i])) error_expr(at, "`%s' expects a parameter count", at->text.c_str());
    long v = 0;
    while (i < rest.size() && is_digit(rest[i]) && v < 100000) v = v * 10 + (rest[i++] - '0');
    *n = static_cast<int>(v);
  };
  number(&m.min);
  m.max = m.min;
  if (i < rest.size() && rest[i] == '-') {
    ++i;
    if (i < rest.size() && rest[i] == '*') {
      m.max = 1 << 20;
      ++i;
    } else {
      number(&m.max);
    }
  }
  if (i < rest.size() && rest[i] == '+') {
    m.greedy = true;
    ++i;
  }
  if (rest.compare(i, 7, ".nolist") == 0) i += 7;
  std::string defaults = trim(std::string_view(rest).substr(i));
  if (!defaults.empty()) m.defaults = split_args(defaults, true);
  m.file = at->file_name;
  bool icase = word == "imacro";
  std::string missing = "end of file while still defining macro `" + m.name + "'";
  scan_end_line();
  m.line = _source->line;
  m.body = collect({"macro", "imacro"}, {"endmacro", "endm"}, at, missing.c_str());
  std::string key = icase ? lower(m.name) : m.name;
  std::deque<Macro>& list = (icase ? _imacros : _macros)[key];
  for (Macro& old : list)
    if (old.min == m.min && old.max == m.max && old.greedy == m.greedy) {
      warning_expr(at, "redefining multi-line macro `%s'", m.name.c_str());
      old = std::move(m);  // the same counts: defined again
      return;
    }
  list.push_back(std::move(m));
}

// ---- calls and repeats ----

// The text of a body line with the call's parameters in place: %1..%9,
// %{N}, %0, %%name, and %+ pasting.
std::string substitute(const std::string& line, const Context* c) {
  std::string out;
  int count = c ? static_cast<int>(c->args.size()) : 0;
  auto arg = [&](long n) -> std::string {
    if (n == 0) return std::to_string(count);
    if (n > count) return "";
    return c->args[static_cast<size_t>((n - 1 + c->rotate) % count)];
  };
  for (size_t i = 0; i < line.size();) {
    char ch = line[i];
    if (ch == '\'' || ch == '"' || ch == '`') {
      size_t j = skip_string(line, i);
      out.append(line, i, j - i);
      i = j;
    } else if (ch == ';') {
      out.append(line, i, std::string::npos);
      break;
    } else if (ch == '%' && i + 1 < line.size() && line[i + 1] == '[') {
      // %[...]: what the text inside expands to, here and now.
      size_t j = i + 2;
      for (int level = 1; j < line.size(); ++j) {
        if (line[j] == '[') ++level;
        if (line[j] == ']' && --level == 0) break;
      }
      if (j >= line.size()) error("`]' expected after `%%['");
      out += trim(expand_text(substitute(line.substr(i + 2, j - i - 2), c)));
      i = j + 1;
    } else if (ch == '%' && i + 1 < line.size() && c) {
      char n = line[i + 1];
      if (is_digit(n)) {
        size_t j = i + 1;
        long v = 0;
        while (j < line.size() && is_digit(line[j]) && v < 100000) v = v * 10 + (line[j++] - '0');
        out += arg(v);
        i = j;
      } else if (n == '{' && i + 2 < line.size() && is_digit(line[i + 2])) {
        size_t j = i + 2;
        long v = 0;
        while (j < line.size() && is_digit(line[j]) && v < 100000) v = v * 10 + (line[j++] - '0');
        if (j >= line.size() || line[j] != '}') error("`}' expected after macro parameter");
        out += arg(v);
        i = j + 1;
      } else if (n == '%' && i + 2 < line.size() && id_start(line[i + 2])) {
        size_t j = i + 2;
        while (j < line.size() && id_char(line[j])) ++j;
        out += "..@" + std::to_string(c->serial) + "." + line.substr(i + 2, j - i - 2);
        i = j;
      } else if ((n == '-' || n == '+') && i + 2 < line.size() && is_digit(line[i + 2])) {
        error("condition code parameters are not supported: %%%c%c", n, line[i + 2]);
      } else {
        out.push_back(ch);
        ++i;
      }
    } else {
      out.push_back(ch);
      ++i;
    }
  }
  return paste(out);
}

}  // namespace
void nasm_pp_line_text();
namespace {

// NAME ARGS at the start of a line: the call's arguments are the rest of
// the line, split at commas.
void call_macro(const std::deque<Macro>& list, Token& name) {
  // The name may come from a single-line macro's text: the arguments are
  // what is left of it, then the rest of the line below.
  std::string rest;
  while (_source->inline_text) {
    rest.append(reinterpret_cast<const char*>(_source->at), static_cast<size_t>(_source->end - _source->at));
    source_close();
  }
  rest = trim(rest + line_rest());
  std::vector<std::string> args;
  if (!rest.empty()) args = split_args(rest, true);
  int given = static_cast<int>(args.size());
  const Macro* chosen = pick_macro(list, given);
  if (!chosen)
    error_expr(&name, "multi-line macro `%s' exists, but not taking %i parameter%s", name.text.c_str(), given,
               given == 1 ? "" : "s");
  const Macro& m = *chosen;
  if (m.greedy && given > m.max && m.max > 0) {
    // The last parameter takes the rest of the line, commas and all.
    size_t at = 0;
    for (int k = 0, depth = 0; at < rest.size(); ++at) {
      char c = rest[at];
      if (c == '\'' || c == '"' || c == '`') {
        at = skip_string(rest, at) - 1;
        continue;
      }
      if (c == '{') ++depth;
      if (c == '}') --depth;
      if (c == ',' && depth == 0 && ++k == m.max - 1) break;
    }
    args.resize(static_cast<size_t>(m.max - 1));
    args.push_back(trim(std::string_view(rest).substr(m.max == 1 ? 0 : at + 1)));
    given = m.max;
  }
  if (given < m.min || given > m.max)
    error_expr(&name, "multi-line macro `%s' exists, but not taking %i parameter%s", name.text.c_str(), given,
               given == 1 ? "" : "s");
  for (size_t k = static_cast<size_t>(given - m.min); static_cast<int>(args.size()) < m.max && k < m.defaults.size(); ++k)
    args.push_back(m.defaults[k]);
  if (++_expansions > EXPANSIONS_MAX) error_expr(&name, "macro expansion too large.");
  // The line's arguments are read: the expansion follows in their place.
  while (*_source->at && *_source->at != '\n') source_nextc();
  Context& c = _contexts.emplace_back();
  c.args = std::move(args);
  c.serial = ++_serial;
  source_open_expansion(m.file, m.line, m.body, name.text.c_str(), &name);
  _source->inline_tag = &c;
  // After a label the scanner is inside a line: the first line of the body
  // gets its parameters here.
  nasm_pp_line_text();
}

void directive_rep(const std::string& arg, const Token* at) {
  scan_end_line();
  int line = _source->line;
  std::string body = collect({"rep"}, {"endrep"}, at, "end of file while still in %rep");
  Tree count = eval(arg, at);
  if (count->type != TK_NUMBER) {
    if (body.empty()) return;
    generate(count.get(), 0, false);
    out(RT_REPEAT, 0, 0, nullptr, 0);
    ++_link_branches;
    Context& c = _contexts.emplace_back();
    c.is_rep = c.linked = true;
    c.first_line = line;
    c.file = at->file_name;
    c.line = at->line;
    c.column = at->column;
    c.text = "%rep " + trim(arg);
    source_open_expansion(at->file_name, line, body, "%rep", at);
    _source->inline_tag = &c;
    return;
  }
  if (count->value < 0) error_expr(at, "negative %%rep count: %i", count->value);
  if (count->value > REP_MAX) error_expr(at, "`%%rep' value exceeds limit");
  if (count->value == 0 || body.empty()) return;
  if (++_expansions > EXPANSIONS_MAX) error_expr(at, "macro expansion too large.");
  Context& c = _contexts.emplace_back();
  c.is_rep = true;
  c.rounds_left = count->value - 1;
  c.first_line = line;
  source_open_expansion(at->file_name, line, body, "%rep", at);
  _source->inline_tag = &c;
}

void directive_exitrep(const Token* at) {
  settle();
  for (int i = _sources_current; i >= 0 && !_sources[i]->is_file; --i) {
    Context* c = context_of(_sources[i]);
    if (!c || !c->is_rep) continue;
    if (c->linked) error_expr(at, "`%%exitrep' in a %%rep whose count is known only at link time");
    // What is left of this round, and the rounds after it, are not read.
    while (_sources_current > i) source_close();
    c->rounds_left = 0;
    _source->at = _source->end;
    while (!_conds.empty() && _conds.back().depth >= i) {
      if (_conds.back().link_ifs) error_expr(at, "`%%exitrep' in a condition known only at link time");
      _conds.pop_back();
    }
    return;
  }
  error_expr(at, "`%%exitrep' not within `%%rep' block");
}

void directive_rotate(const std::string& arg, const Token* at) {
  preproc_check_link_branch();  // what it defines would hold in both branches
  Context* c = current_macro();
  if (!c) error_expr(at, "`%%rotate' invoked outside a macro call");
  int64_t n = arg.empty() ? 1 : eval_number(arg, at, "%rotate");
  int64_t count = static_cast<int64_t>(c->args.size());
  if (count == 0) return;
  int64_t r = (c->rotate + n % count + count) % count;
  c->rotate = static_cast<int>(r);
}

// %include "FILE" or <FILE>: looked up in the current folder, then in each
// -I folder.
void directive_include(const std::string& arg, const Token* at) {
  preproc_check_link_branch();
  std::string a = trim(arg);
  if (a.size() < 2 || !((a[0] == '"' && a.back() == '"') || (a[0] == '\'' && a.back() == '\'') ||
                        (a[0] == '<' && a.back() == '>')))
    error_expr(at, "`%%include' expects a file name");
  std::string name = a.substr(1, a.size() - 2);
  source_include(at, name, false);
}

// %error, %warning, %fatal: the text, with its macros expanded.
void directive_message(const std::string& word, const std::string& arg, const Token* at) {
  std::string text = trim(expand_text(arg));
  if (word == "warning") {
    if (_link_branches) error_expr(at, "`%%warning' in a condition known only at link time is not supported");
    warning_expr(at, "%s", text.c_str());
    return;
  }
  if (_link_branches == 0 || word == "fatal") error_expr(at, "%s", text.c_str());
  out(RT_ERROR, 0, 0, text.data(), text.size() < 255 ? text.size() : 255);
}

}  // namespace

void nasm_pp_reset() {
  _defines.clear();
  _idefines.clear();
  _assigned.clear();
  _macros.clear();
  _imacros.clear();
  _contexts.clear();
  _conds.clear();
  _serial = 0;
  _expansions = 0;
  _expanding.clear();
  _rounds = 0;
}

void nasm_pp_source_end() {
  if (!_conds.empty() && _conds.back().depth >= _sources_current) {
    Token at = token_at(_conds.back().file, _conds.back().line, 1);
    error_expr(&at, "expected `%%endif' before end of file");
  }
  if (const Context* c = _sources_current >= 0 ? context_of(_sources[_sources_current]) : nullptr; c && c->linked) {
    out(RT_END_REPEAT, 0, 0, nullptr, 0);
    --_link_branches;
  }
}

void nasm_pp_refuse_in_link_branch() {
  // The innermost of the open %if blocks and %rep bodies that the linker
  // decides.
  const Cond* cond = nullptr;
  for (auto c = _conds.rbegin(); c != _conds.rend() && !cond; ++c)
    if (c->link_ifs) cond = &*c;
  const Context* rep = nullptr;
  for (int i = _sources_current; i >= 0 && !rep; --i)
    if (const Context* c = context_of(_sources[i]); c && c->linked) rep = c;
  if (cond && (!rep || cond->depth >= depth())) {
    Token at = token_at(cond->file, cond->cond_line, cond->cond_column);
    error_expr(&at, "condition known only at link time: %s", cond->cond_text.c_str());
  }
  if (rep) {
    Token at = token_at(rep->file, rep->line, rep->column);
    error_expr(&at, "count known only at link time: %s", rep->text.c_str());
  }
}

bool nasm_pp_line(bool line_start) {
  if (!curr_is(TK_PERCENT) || !next_is(TK_NAME)) return false;
  (void)line_start;
  // The rest is read raw: the names after the directive's word are not
  // scanned, so no macro is expanded in them before the directive says.
  std::string rest = line_rest();
  Tree at(clone_expr(_next));
  std::string word = lower(at->text);
  at->text = "%" + word;
  scan_end_line();
  settle();
  if (_times_depth > 0) error_expr(at.get(), "not allowed after times: %s", at->text.c_str());
  if (starts_if(word)) directive_if(word, rest, at.get());
  else if (starts_elif(word) || word == "else") directive_else(word, rest, at.get());
  else if (word == "endif") directive_endif(at.get());
  else if (word == "define" || word == "idefine" || word == "xdefine" || word == "ixdefine")
    directive_define(word, rest, at.get());
  else if (word == "undef") directive_undef(rest, at.get());
  else if (word == "assign" || word == "iassign") directive_assign(word, rest, at.get());
  else if (word == "macro" || word == "imacro") directive_macro(word, rest, at.get());
  else if (word == "endmacro" || word == "endm")
    error_expr(at.get(), "`%s': not defining a macro", at->text.c_str());
  else if (word == "rep") directive_rep(rest, at.get());
  else if (word == "endrep") error_expr(at.get(), "`%%endrep': no matching `%%rep'");
  else if (word == "exitrep") directive_exitrep(at.get());
  else if (word == "rotate") directive_rotate(rest, at.get());
  else if (word == "include") directive_include(rest, at.get());
  else if (word == "strlen" || word == "strcat" || word == "substr" || word == "deftok" || word == "defstr")
    directive_string(word, rest, at.get());
  else if (word == "error" || word == "warning" || word == "fatal") directive_message(word, rest, at.get());
  else error_expr(at.get(), "unknown preprocessor directive `%s'", at->text.c_str());
  return true;
}

// Whether only a label stands before the name just scanned on its line
// (`start: name`).
bool after_label(const Token& name) {
  const SourceFile* f = _source;
  const unsigned char* begin = f->text.get();
  const unsigned char* p = f->at - name.text.size();
  if (p < begin) return false;
  while (p > begin && (p[-1] == ' ' || p[-1] == '\t')) --p;
  if (p == begin || p[-1] != ':') return false;
  --p;
  const unsigned char* word_end = p;
  while (p > begin && id_char(static_cast<char>(p[-1]))) --p;
  if (p == word_end) return false;
  while (p > begin && (p[-1] == ' ' || p[-1] == '\t')) --p;
  return p == begin || p[-1] == '\n';
}

bool nasm_pp_name(Token& name, bool line_start) {
  if ((!_macros.empty() || !_imacros.empty()) && (line_start || after_label(name))) {
    const std::deque<Macro>* list = find_macros(name.text.str());
    // A name before a colon is a label, not a call.
    if (list && *_source->at != ':') {
      call_macro(*list, name);
      return true;
    }
  }
  if (_defines.empty() && _idefines.empty()) return false;
  const Define* d = find_define(name.text.str());
  if (!d || define_active(d)) return false;
  std::vector<std::string> args;
  if (d->has_params) {
    if (*_source->at != '(') return false;
    std::string text;
    int level = 0;
    for (;;) {
      int c = *_source->at;
      if (c == 0 || c == '\n') error_expr(&name, "expected `)' after macro arguments: %s", name.text.c_str());
      text.push_back(static_cast<char>(c));
      source_nextc();
      if (c == '(') ++level;
      if (c == ')' && --level == 0) break;
    }
    args = split_args(std::string_view(text).substr(1, text.size() - 2), false);
    if (args.size() == 1 && args[0].empty() && d->params.empty()) args.clear();
    if (args.size() != d->params.size())
      error_expr(&name, "single-line macro `%s' exists, but not taking %i parameters", name.text.c_str(),
                 static_cast<int>(args.size()));
  }
  std::string text = paste(replace_params(*d, args));
  if (text.empty()) text = " ";
  source_open_inline(text, d, name.line, name.column);
  return true;
}

void nasm_pp_line_text() {
  SourceFile* f = _source;
  if (f->inline_text) return;
  Context* own = context_of(f);
  if (own && own->is_rep && *f->at == 0 && own->rounds_left > 0) {
    // The next round of a %rep: its body again from its first line.
    if (++_rounds > ROUNDS_MAX) error("macro expansion too large.");
    --own->rounds_left;
    f->at = f->text.get();
    f->line = own->first_line;
    f->column = 0;
    source_took(f, *f->at);
  }
  if (*f->at == 0) return;
  Context* m = f->is_file ? nullptr : current_macro();
  // Outside a macro only %[...] changes a line, and %+ one that is no
  // directive (a %define pastes when it is expanded).
  const unsigned char* p = f->at;
  while (*p == ' ' || *p == '\t') ++p;
  bool directive = *p == '%';
  // The line ends at its newline or at a NUL; memchr finds both, and each
  // % in it, a good deal faster than a loop over every char.
  const size_t left = static_cast<size_t>(f->end - p);
  const auto* stop = static_cast<const unsigned char*>(std::memchr(p, '\n', left));
  if (!stop) stop = f->end;
  if (const void* nul = std::memchr(p, 0, static_cast<size_t>(stop - p))) stop = static_cast<const unsigned char*>(nul);
  bool has_percent = false;
  while (!has_percent && p < stop) {
    p = static_cast<const unsigned char*>(std::memchr(p, '%', static_cast<size_t>(stop - p)));
    if (!p) break;
    if (m || p[1] == '[' || (p[1] == '+' && !directive)) has_percent = true;
    ++p;
  }
  if (!has_percent) return;
  int line = f->line, column = f->column;
  std::string text;
  source_line_rest(&text);
  source_open_inline(substitute(text, m), nullptr, line, column);
}

}  // namespace krel::as

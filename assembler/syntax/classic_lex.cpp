// The period assemblers' lexical level and directives: names in any case
// (kept in upper case), their number and string forms, labels in the first
// column, and the directives of their sources, turned into the kit's records.
#include "classic_lex.h"
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include "cpu.h"
#include "diag.h"
#include "emit.h"
#include "expr.h"
#include "object.h"
#include "parser.h"
#include "preproc.h"
#include "records.h"
#include "scanner.h"
#include "source.h"
#include "syntax.h"

namespace krel::as {

namespace {

// What a directive word does.
enum Action {
  A_KIT,        // read by the kit's own directive of that meaning
  A_ORG,
  A_EQU,
  A_BYTES,      // DB DEFB DEFM DM
  A_CHARS,      // DC
  A_WORDS,      // DW DEFW
  A_SPACE,      // DS DEFS
  A_END,
  A_INCLUDE,
  A_MACLIB,
  A_INCBIN,
  A_PUBLIC,
  A_EXTERN,
  A_IF,
  A_IFE,
  A_IF12,
  A_IFB,
  A_IFNB,
  A_IFIDN,
  A_IFDIF,
  A_ERROR,
  A_CPU,
  A_Z80,
  A_8080,
  A_IGNORED,    // listing and module words
  A_RADIX,
  A_PRINTX,
  A_TEXT,
  A_DATA,
  A_PHASE,
  A_DEPHASE,
  A_UNREAD,     // a word of the language this assembler does not read
};

struct Directive {
  const char* name;
  Action action;
  bool raw;  // the rest of its line is one Token as written
};

// The directive words; each plain one may also be written with a leading
// dot. The names defined with SET, DEFL, ASET and = and the macro language
// are read by the parts of the syntax that define them, before these rows.
constexpr Directive DIRECTIVES[] = {
    {"ORG", A_ORG, false},        {"EQU", A_EQU, false},         {"DB", A_BYTES, false},
    {"DEFB", A_BYTES, false},     {"DEFM", A_BYTES, false},      {"DM", A_BYTES, false},
    {"DC", A_CHARS, false},       {"DW", A_WORDS, false},        {"DEFW", A_WORDS, false},
    {"DS", A_SPACE, false},       {"DEFS", A_SPACE, false},      {"END", A_END, false},
    {"INCLUDE", A_INCLUDE, true}, {"MACLIB", A_MACLIB, true},    {"INCBIN", A_INCBIN, true},
    {"PUBLIC", A_PUBLIC, false},  {"GLOBAL", A_PUBLIC, false},   {"ENTRY", A_PUBLIC, false},
    {"EXTRN", A_EXTERN, false},   {"EXT", A_EXTERN, false},      {"EXTERNAL", A_EXTERN, false},
    {"IF", A_IF, false},          {"IFE", A_IFE, false},         {"IF1", A_IF12, false},
    {"IF2", A_IF12, false},       {"IFB", A_IFB, true},          {"IFNB", A_IFNB, true},
    {"IFIDN", A_IFIDN, true},     {"IFDIF", A_IFDIF, true},      {"IFDEF", A_KIT, false},
    {"IFNDEF", A_KIT, false},     {"ELSE", A_KIT, false},        {"ENDIF", A_KIT, false},
    {"ERROR", A_ERROR, true},     {"CPU", A_CPU, false},         {"TITLE", A_IGNORED, true},
    {"SUBTTL", A_IGNORED, true},  {"PAGE", A_IGNORED, true},     {"EJECT", A_IGNORED, true},
    {"NAME", A_IGNORED, true},    {".LIST", A_IGNORED, false},   {".XLIST", A_IGNORED, false},
    {".Z80", A_Z80, false},       {".8080", A_8080, false},      {".RADIX", A_RADIX, false},
    {".PRINTX", A_PRINTX, true},  {"CSEG", A_TEXT, false},       {"ASEG", A_TEXT, false},
    {"DSEG", A_DATA, false},      {".PHASE", A_PHASE, false},    {".DEPHASE", A_DEPHASE, false},
    {"MACRO", A_UNREAD, false},   {"ENDM", A_UNREAD, false},     {"LOCAL", A_UNREAD, false},
    {"EXITM", A_UNREAD, false},   {"REPT", A_UNREAD, false},     {"IRP", A_UNREAD, false},
    {"IRPC", A_UNREAD, false},
};

const std::unordered_map<std::string_view, const Directive*>& directives() {
  static const auto table = [] {
    std::unordered_map<std::string_view, const Directive*> t;
    for (const Directive& d : DIRECTIVES) t.emplace(d.name, &d);
    return t;
  }();
  return table;
}

const Directive* find_directive(std::string_view name) {
  if (name.empty()) return nullptr;
  const auto& table = directives();
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_name_start(int c) { return is_letter(c) || c == '_' || c == '.' || c == '?' || c == '@'; }
bool is_name_char(int c) { return is_name_start(c) || is_digit(c) || c == '$'; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

int digit_value(int c) {
  if (is_digit(c)) return c - '0';
  c = upper(c);
  return c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
}

// Whether a Token of this type ends an operand: after one, & and % are
// operators, else they begin a number.
bool ends_operand(TokenType type) {
  return type == TK_NAME || type == TK_NUMBER || type == TK_REGISTER || type == TK_RPAREN || type == TK_DOLLAR ||
         type == TK_STRING || type == TK_LOCAL_LABEL || type == TK_RBRACKET;
}

// Whether the last name scanned opens an operand rather than ending one: a
// directive, an instruction word or an operator word (`DB &3F`, `AND %101`,
// `X EQU &10`).
bool _name_opens_operand = false;

bool opens_operand(const Token& t) {
  if (parse_is_instruction_word(t.text)) return true;
  const OperatorTable* ops = _syntax.operators;
  if (ops)
    for (const OperatorWord* w = ops->words; w->word; ++w)
      if (keyword_equal(t.text, w->word)) return true;
  return false;
}

// The rest of the line is the next Token, as written, after a raw word: the
// source and line where it stands.
const SourceFile* _raw_file = nullptr;
int _raw_line = 0;

const Directive* find_directive(std::string_view name);

// The word after p (past blanks), in upper case and without a leading dot.
std::string word_after(const unsigned char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  std::string word;
  for (; (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '.'; ++p)
    word.push_back(static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p));
  if (word.size() > 1 && word[0] == '.') word.erase(0, 1);
  return word;
}

// Whether the word after p (past blanks) is an instruction word or a
// directive, or `=`: the word before it is then a name.
bool statement_word_follows(const unsigned char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '=') return true;
  std::string word = word_after(p);
  if (word.empty() || word.size() > TOKEN_TEXT_MAX) return false;
  Token probe;
  probe.type = TK_NAME;
  probe.text = word;
  return find_directive(word) || is_mnemonic(&probe) || is_prefix(&probe) || word == "SET" || word == "DEFL" ||
         word == "ASET";
}

// Digits of a number, `$` ignored, from p on; returns the end.
const unsigned char* number_run(const unsigned char* p, std::string& digits) {
  while (is_name_char(*p) && *p != '.' && *p != '?' && *p != '@' && *p != '_') {
    if (*p != '$') digits.push_back(static_cast<char>(upper(*p)));
    ++p;
  }
  return p;
}

void set_number(Token& t, const std::string& written, const std::string& digits, unsigned base) {
  uint32_t value = 0;
  if (digits.empty()) error_expr(&t, "invalid number: %s", written.c_str());
  for (char c : digits) {
    int d = digit_value(c);
    if (d >= static_cast<int>(base)) error_expr(&t, "invalid number: %s", written.c_str());
    value = value * base + static_cast<uint32_t>(d);
  }
  if (written.size() > TOKEN_TEXT_MAX) error_expr(&t, "token too long.");
  t.type = TK_NUMBER;
  t.value = static_cast<int32_t>(value);
  t.text = written;
}

// The radix of numbers without a suffix; the number after .RADIX is
// decimal, and is scanned before its directive is read.
unsigned _radix = 10;
bool _decimal_next = false;
// Between .PHASE and .DEPHASE; a phase still open ends with the module.
bool _phased = false;

// A number that begins with a digit: 0FFH 1010B 17Q 17O 99D 0x1F 99. A
// last letter that is a digit of the radix is one (B and D in radix 16, as
// M80 reads them).
void scan_number(Token& t) {
  SourceFile* f = _source;
  const unsigned char* start = f->at;
  std::string digits;
  const unsigned char* end = number_run(start, digits);
  std::string written(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
  unsigned base = 10;
  if (digits.size() > 1 && digits[0] == '0' && digits[1] == 'X') {
    digits.erase(0, 2);
    base = 16;
  } else {
    switch (digits.back()) {
      case 'H': base = 16; break;
      case 'B': base = 2; break;
      case 'Q':
      case 'O': base = 8; break;
      case 'D': base = 10; break;
      default: base = 0;
    }
    if (base && !_decimal_next && digit_value(digits.back()) < static_cast<int>(_radix)) base = 0;
    if (base) digits.pop_back();
    else base = _decimal_next ? 10 : _radix;
  }
  source_skip_to(f, end);
  set_number(t, written, digits, base);
}

// A number after a prefix: $FF #FF &FF (hexadecimal), %1010 (binary).
bool scan_prefixed(Token& t, int c) {
  SourceFile* f = _source;
  unsigned base = c == '%' ? 2 : 16;
  if (digit_value(f->at[1]) >= static_cast<int>(base)) return false;
  if ((c == '&' || c == '%') && ends_operand(_scan_last) && !(_scan_last == TK_NAME && _name_opens_operand))
    return false;
  std::string digits;
  const unsigned char* end = number_run(f->at + 1, digits);
  std::string written(reinterpret_cast<const char*>(f->at), static_cast<size_t>(end - f->at));
  source_skip_to(f, end);
  set_number(t, written, digits, base);
  return true;
}

void scan_name(Token& t) {
  SourceFile* f = _source;
  const unsigned char* p = f->at;
  std::string name;
  for (; is_name_char(*p); ++p)
    if (*p != '$') name.push_back(static_cast<char>(upper(*p)));
  if (name.size() > TOKEN_TEXT_MAX) error_expr(&t, "token too long.");
  // AF' is a register.
  if (*p == '\'' && name == "AF") {
    name.push_back('\'');
    ++p;
  }
  // NAME## is an external name, as NAME.
  if (p[0] == '#' && p[1] == '#') p += 2;
  source_skip_to(f, p);
  const Directive* d = nullptr;
  if (name.size() > 1 && name[0] == '.') {
    // .ORG is ORG; .PHASE is a word of its own; .NAME is a name.
    const Directive* plain = find_directive(std::string_view(name).substr(1));
    if (plain && plain->name[0] != '.') name.erase(0, 1);
  }
  t.text = name;
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  TokenText lower_text;
  lower_text = lower;
  if (const RegisterEntry* reg = scan_find_register(lower_text)) {
    t.type = TK_REGISTER;
    t.reg = reg;
    return;
  }
  t.type = TK_NAME;
  if (_syntax_alocal && name[0] == '_' && _has_current_label) {
    t.type = TK_LOCAL_LABEL;
    std::string joined = _current_label.str() + name;
    if (joined.size() > TOKEN_TEXT_MAX) joined.resize(TOKEN_TEXT_MAX);
    t.text = joined;
  }
  d = find_directive(name);
  _name_opens_operand = d || opens_operand(t);
  if (d && d->action == A_RADIX) _decimal_next = true;
  // A raw word that begins a statement takes the rest of its line as written,
  // unless a statement word follows (it is then a label).
  if (d && d->raw && (*p == ' ' || *p == '\t') &&
      (_scan_last == TK_NEWLINE || _scan_last == TK_COLON || _scan_last == TK_DOUBLE_COLON || t.column == 1) &&
      !statement_word_follows(p)) {
    _raw_file = f;
    _raw_line = f->line;
  }
}

// The rest of the line up to a comment outside quotes, blanks cut.
void scan_raw(Token& t) {
  SourceFile* f = _source;
  const unsigned char* p = f->at;
  std::string text;
  for (char quote = 0; *p && *p != '\n' && (quote || *p != ';'); ++p) {
    if (*p == quote) quote = 0;
    else if (!quote && (*p == '"' || *p == '\'')) quote = static_cast<char>(*p);
    text.push_back(static_cast<char>(*p));
  }
  size_t last = text.find_last_not_of(" \t\r");
  text.resize(last == std::string::npos ? 0 : last + 1);
  if (text.size() > TOKEN_TEXT_MAX) error_expr(&t, "token too long.");
  // Up to the comment: the scanner skips it as every comment.
  source_skip_to(f, p);
  t.type = TK_RAW_TEXT;
  t.text = text;
}

// A string in either quote, with no escapes; a doubled quote is one. It is
// a quoted number: its characters and, as a value, their codes, the first
// the highest.
void scan_string(Token& t, int quote) {
  SourceFile* f = _source;
  const unsigned char* p = f->at + 1;
  std::string chars;
  uint32_t value = 0;
  bool backslash = false;
  for (;;) {
    if (*p == 0 || *p == '\n') {
      if (quote == '"') error_expr(&t, "'\"' expected.");
      error_expr(&t, "\"'\" expected.");
    }
    if (*p == quote) {
      if (p[1] != quote) break;
      ++p;
    }
    backslash |= *p == '\\';
    chars.push_back(static_cast<char>(*p));
    value = (value << 8) | *p;
    ++p;
  }
  if (chars.size() > TOKEN_TEXT_MAX) error_expr(&t, "token too long.");
  source_skip_to(f, p + 1);
  t.type = TK_NUMBER;
  t.quoted = true;
  t.resolved = true;
  t.value = static_cast<int32_t>(value);
  t.text = chars;
  if (backslash) warning_expr(&t, "backslash in string: pasmo and z80asm read an escape");
}

bool classic_token(Token& t) {
  SourceFile* f = _source;
  int c = static_cast<signed char>(*f->at);
  if (_decimal_next && !is_name_start(c)) {
    bool number = is_digit(c);
    if (number) scan_number(t);
    _decimal_next = false;
    if (number) return true;
  }
  if (_raw_file) {
    bool here = _raw_file == f && _raw_line == f->line;
    _raw_file = nullptr;
    if (here && c != '\n' && c != ';' && c != 0) {
      scan_raw(t);
      return true;
    }
  }
  if (is_digit(c)) {
    scan_number(t);
    return true;
  }
  if (is_name_start(c)) {
    scan_name(t);
    return true;
  }
  switch (c) {
    case '\'':
    case '"': scan_string(t, c); return true;
    case '$':
    case '#':
    case '&':
    case '%': return scan_prefixed(t, c);
    case '*':
      if (t.column != 1) return false;
      // A comment line; its line end is the kit's.
      while (!source_is('\n') && !source_is(0)) source_nextc();
      return false;
    case '!':
      if (f->at[1] == '=') return false;
      // Statements are separated as lines are.
      source_nextc();
      t.type = TK_NEWLINE;
      t.text = "\n";
      return true;
    case ':':
      if (f->at[1] != ':') return false;
      source_nextc();
      source_nextc();
      t.type = TK_DOUBLE_COLON;
      t.text = "::";
      return true;
    default: return false;
  }
}

bool at_line_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END); }

void check_line_end() {
  Token* t = curr();
  if (!at_line_end()) error_expr(t, "new line expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
}

// The raw Token after a directive word, as its text; empty when none.
std::string raw_operand() {
  scan();
  if (!curr_is(TK_RAW_TEXT)) return "";
  std::string text = curr()->text.str();
  scan();
  return text;
}

// A text in quotes (either), without them; one not in quotes as it is.
std::string unquoted(const std::string& text) {
  if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"') && text.back() == text[0]) {
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      out.push_back(text[i]);
      if (text[i] == text[0] && text[i + 1] == text[0]) ++i;
    }
    return out;
  }
  return text;
}

// The line ends here; what follows comes from another source.
void end_line_for_switch() {
  scan_end_line();
  if (curr_is(TK_END)) {
    curr()->type = TK_NEWLINE;
    curr()->text = "\n";
  }
}

// DB, DEFB, DEFM, DM and DC (bytes), DW and DEFW (words): each operand in
// order, `$` the address of the statement's first byte. A string alone is
// its characters (DC sets bit 7 of its last one); a one-character string
// before an operator is its value; `?` reserves the field.
void parse_data(int unit, bool dc) {
  Tree stmt(scan_take());
  int written = 0;
  if (at_line_end()) error_expr(stmt.get(), "operand expected.");
  while (!at_line_end()) {
    Token* t = curr();
    bool alone = next_is(TK_COMMA) || next_is(TK_NEWLINE) || next_is(TK_END);
    if (alone && t->type == TK_NAME && t->text == std::string_view("?")) {
      out(RT_RESERVE, unit, 0, nullptr, 0);
      written += unit;
      scan();
    } else if (unit == 1 && alone && t->quoted) {
      std::string chars = t->text.str();
      if (dc) {
        if (chars.empty()) error_expr(t, "string expected.");
        chars.back() = static_cast<char>(chars.back() | 0x80);
      }
      if (!chars.empty()) out(RT_DATA, 0, 0, chars.data(), chars.size());
      written += static_cast<int>(chars.size());
      scan();
    } else if (dc) {
      error_expr(t, "string expected.");
    } else if (alone && t->type == TK_NUMBER) {
      // A number alone is written as it is: its low 8 or 16 bits, with a
      // word where the others are not all 0 (or, for a byte, all 1).
      uint32_t value = static_cast<uint32_t>(t->value);
      if (unit == 1 && (value & 0xff00) == 0xff00) value &= 0xff;
      if (!t->quoted && value > (unit == 1 ? 0xffu : 0xffffu))
        warning_expr(t, "value does not fit in %i bits: %s", unit * 8, t->text.c_str());
      unsigned char bytes[2] = {static_cast<unsigned char>(t->value), static_cast<unsigned char>(t->value >> 8)};
      out(RT_DATA, 0, 0, bytes, static_cast<size_t>(unit));
      written += unit;
      scan();
    } else {
      Tree tree(parse_expr());
      bool relocatable = generate(tree.get(), -written, false);
      out(unit == 1 ? RT_EMIT_8BIT : relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT, 0, 0, nullptr, 0);
      written += unit;
    }
    if (!curr_is(TK_COMMA)) break;
    // An empty operand (a macro argument not given) is refused, as the
    // period assemblers refuse it.
    if (next_is(TK_NEWLINE) || next_is(TK_END)) error_expr(curr(), "operand expected.");
    scan();
  }
}

// PUBLIC NAME, ... (exported) and EXTRN NAME, ... (looked up elsewhere).
void parse_names(bool exported) {
  preproc_check_link_branch();
  do {
    scan();
    if (!curr_is(TK_NAME)) error_expr(curr(), "name expected.");
    if (exported) out(RT_EXPORT, 0, 0, curr()->text.data(), curr()->text.size());
    scan();
  } while (curr_is(TK_COMMA));
}

// END [START]: what follows is not read, in this file and in every one
// that includes it (an END in an included file ends the assembly). In a
// macro pasmo refuses it.
void parse_end() {
  if (source_expansions() > 0) error_expr(curr(), "END in a macro is not read.");
  scan_end_line();
  for (int i = 0; i <= _sources_current; ++i) _sources[i]->at = _sources[i]->end;
}

void parse_include(Action action) {
  Tree at(clone_expr(curr()));
  preproc_check_link_branch();
  std::string name = unquoted(raw_operand());
  if (name.empty()) error_expr(at.get(), "file name expected.");
  if (action == A_MACLIB) name += ".LIB";
  if (action == A_INCBIN) {
    std::string bytes = source_read_binary(at.get(), name);
    for (size_t i = 0; i < bytes.size(); i += 255)
      out(RT_DATA, 0, 0, bytes.data() + i, bytes.size() - i < 255 ? bytes.size() - i : 255);
    check_line_end();
    return;
  }
  check_line_end();
  end_line_for_switch();
  source_include(at.get(), name);
}

// The text of the <...> groups of IFB, IFNB, IFIDN and IFDIF (one not in
// brackets as it is), blanks cut.
std::vector<std::string> angle_groups(const std::string& text) {
  std::vector<std::string> groups;
  size_t i = 0;
  auto trim = [](std::string s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    if (text[i] == '<') {
      int depth = 0;
      size_t j = i;
      for (; j < text.size(); ++j) {
        if (text[j] == '<') ++depth;
        else if (text[j] == '>' && --depth == 0) break;
      }
      groups.push_back(trim(text.substr(i + 1, j - i - 1)));
      i = j + 1;
    } else {
      size_t j = text.find(',', i);
      if (j == std::string::npos) j = text.size();
      groups.push_back(trim(text.substr(i, j - i)));
      i = j;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == ',') ++i;
  }
  return groups;
}

void parse_text_if(Action action) {
  Tree at(clone_expr(curr()));
  std::vector<std::string> groups = angle_groups(raw_operand());
  check_line_end();
  bool taken;
  if (action == A_IFB || action == A_IFNB) {
    taken = groups.empty() || groups[0].empty();
    if (action == A_IFNB) taken = !taken;
  } else {
    if (groups.size() != 2) error_expr(at.get(), "two texts expected: %s", at->text.c_str());
    taken = groups[0] == groups[1];
    if (action == A_IFDIF) taken = !taken;
  }
  preproc_open_block(at.get(), taken);
}

// IF and IFE; IF NUL TEXT is true when nothing follows NUL.
void parse_if(bool negated) {
  if (next_is(TK_NAME) && next_is_keyword("NUL")) {
    Tree at(clone_expr(curr()));
    // The reader stands right after NUL.
    const unsigned char* p = _source->at;
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    bool empty = *p == '\n' || *p == ';' || *p == 0;
    scan_end_line();
    preproc_open_block(at.get(), empty != negated);
    return;
  }
  preproc_if(negated);
}

void parse_error() {
  Tree at(clone_expr(curr()));
  std::string text = unquoted(raw_operand());
  check_line_end();
  preproc_error_line(at.get(), text);
}

void refuse_cpu(const Token* at, const std::string& name) {
  error_expr(at, "cpu not supported by this assembler: %s", name.c_str());
}

void parse_cpu() {
  scan();
  Token* t = curr();
  for (const CpuName* c = _cpu_names; c->name; ++c) {
    if (keyword_equal(t->text, c->name)) {
      _cpu_level = c->level;
      scan();
      return;
    }
  }
  refuse_cpu(t, t->text.str());
}

// A label: NAME: or NAME:: (also public), or NAME in the first column. On
// an ORG line it is the address after the ORG.
bool parse_classic_label() {
  Token* t = curr();
  if (next_is(TK_DOUBLE_COLON)) {
    preproc_check_link_branch();
    out(RT_EXPORT, 0, 0, t->text.data(), t->text.size());
    _next->type = TK_COLON;
  }
  // The reader stands after the Token that follows the name.
  bool org = next_is(TK_NAME) ? next_is_keyword("ORG") : next_is(TK_COLON) && word_after(_source->at) == "ORG";
  if (!org) return parse_label_statement();
  preproc_check_link_branch();
  // Set before the scan moves on: a local label read next belongs to it.
  if (t->type == TK_NAME) {
    _current_label = t->text;
    _has_current_label = true;
  }
  Tree name(scan_take());
  if (curr_is(TK_COLON)) scan();
  parse_org_statement();
  check_line_end();
  parse_define_label(name.get());
  return true;
}

bool classic_directives(bool line_start) {
  Token* t = curr();
  if (t->type != TK_NAME && t->type != TK_LOCAL_LABEL) return false;
  const Directive* d = t->type == TK_NAME ? find_directive(t->text) : nullptr;
  if (d && (next_is(TK_COLON) || next_is(TK_DOUBLE_COLON))) d = nullptr;
  // A directive word in the first column before a statement word is a name
  // (`NAME DS 8`, `PAGE EQU 1`).
  if (d && next_is(TK_EQ) && _next->text.size() == 1) d = nullptr;
  if (d && t->column == 1 && line_start && next_is(TK_NAME) &&
      (next_is_keyword("SET") || next_is_keyword("DEFL") || next_is_keyword("ASET") || is_mnemonic(_next) ||
       is_prefix(_next) || find_directive(_next->text)))
    d = nullptr;
  if (!d) {
    if (is_mnemonic(t) || is_prefix(t)) return false;
    if (next_is(TK_COLON) || next_is(TK_DOUBLE_COLON)) return parse_classic_label();
    // Names the other parts of the syntax define.
    if ((next_is(TK_NAME) && (next_is_keyword("EQU") || next_is_keyword("SET") || next_is_keyword("DEFL") ||
                              next_is_keyword("ASET") || next_is_keyword("MACRO"))) ||
        (next_is(TK_EQ) && _next->text.size() == 1))
      return false;
    if (t->column == 1 && line_start) return parse_classic_label();
    error_expr(t, "mnemonic expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
  }
  switch (d->action) {
    case A_KIT: return false;
    case A_ORG:
      parse_org_statement();
      break;
    case A_EQU: error_expr(t, "name expected before %s", t->text.c_str());
    case A_BYTES: parse_data(1, false); break;
    case A_CHARS: parse_data(1, true); break;
    case A_WORDS: parse_data(2, false); break;
    case A_SPACE: parse_space_statement(); break;
    case A_END: parse_end(); return true;
    case A_INCLUDE:
    case A_MACLIB:
      parse_include(d->action);
      return true;
    case A_INCBIN: parse_include(d->action); return true;
    case A_PUBLIC: parse_names(true); break;
    case A_EXTERN: parse_names(false); break;
    case A_IF:
    case A_IFE:
      if (!line_start) return false;
      parse_if(d->action == A_IFE);
      return true;
    case A_IF12: {
      if (!line_start) return false;
      Tree at(clone_expr(t));
      scan();
      check_line_end();
      preproc_open_block(at.get(), true);
      return true;
    }
    case A_IFB:
    case A_IFNB:
    case A_IFIDN:
    case A_IFDIF:
      if (!line_start) return false;
      parse_text_if(d->action);
      return true;
    case A_ERROR: parse_error(); return true;
    case A_CPU: parse_cpu(); break;
    case A_Z80:
      if (_cpu != RT_CPU_Z80) refuse_cpu(t, t->text.str());
      scan();
      break;
    case A_8080:
      if (_cpu != RT_CPU_8080 && _cpu != RT_CPU_8085) refuse_cpu(t, t->text.str());
      scan();
      break;
    case A_IGNORED: scan_end_line(); return true;
    case A_RADIX: {
      // Its number is decimal whatever the radix: read from its text.
      Tree at(clone_expr(t));
      scan();
      Token* n = curr();
      unsigned radix = 0;
      for (size_t i = 0; i < n->text.size() && radix <= 16; ++i)
        radix = is_digit(n->text[i]) ? radix * 10 + static_cast<unsigned>(n->text[i] - '0') : 99;
      if (n->type != TK_NUMBER || n->quoted || radix < 2 || radix > 16)
        error_expr(at.get(), "radix not supported: %s", n->text.c_str());
      _radix = radix;
      scan();
      break;
    }
    case A_PRINTX: {
      std::string text = raw_operand();
      // The first char delimits the text.
      if (text.size() >= 2 && text.find(text[0], 1) != std::string::npos)
        text = text.substr(1, text.find(text[0], 1) - 1);
      std::printf("%s\n", text.c_str());
      break;
    }
    case A_TEXT:
      scan();
      parse_select_section(RT_SECTION_TEXT);
      break;
    case A_DATA:
      scan();
      parse_select_section(RT_SECTION_DATA);
      break;
    case A_PHASE: {
      // Its labels and $ count from the address, set by the linker.
      if (_phased) error_expr(t, ".PHASE inside a .PHASE");
      _phased = true;
      scan();
      Tree at(parse_expr());
      generate(at.get(), 0, false);
      out(RT_PHASE, 0, 0, nullptr, 0);
      break;
    }
    case A_DEPHASE:
      if (!_phased) error_expr(t, ".DEPHASE without .PHASE");
      _phased = false;
      scan();
      out(RT_DEPHASE, 0, 0, nullptr, 0);
      break;
    case A_UNREAD: error_expr(t, "directive not supported: %s", t->text.c_str());
  }
  check_line_end();
  return true;
}

}  // namespace

const char* const _classic_if_words[] = {"ife", "if1", "if2", "ifb", "ifnb", "ifidn", "ifdif", nullptr};

bool classic_lex_token(Token& t) { return classic_token(t); }
unsigned classic_radix() { return _radix; }
void classic_lex_reset() {
  _radix = 10;
  _decimal_next = false;
  _phased = false;
}

std::string classic_radix_text(uint32_t value) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[value % _radix]);
    value /= _radix;
  } while (value);
  return text;
}
bool classic_lex_directives(bool line_start) { return classic_directives(line_start); }

}  // namespace krel::as

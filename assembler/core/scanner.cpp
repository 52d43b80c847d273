// Scanner: turns the source reader's characters into Tokens and keeps a
// window of two of them (the current Token and the next one).
#include "scanner.h"
#include "names.h"
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include "cpu.h"
#include "diag.h"
#include "parser.h"
#include "preproc.h"
#include "syntax.h"
#include "source.h"
#include "syntax.h"

namespace krel::as {

Token* _current = nullptr;
Token* _next = nullptr;
TokenType _scan_last = TK_NEWLINE;

namespace {

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_name_start(int c) { return is_letter(c) || c == '_' || c == '.'; }
bool is_name_char(int c) { return is_name_start(c) || is_digit(c); }

// is_name_char as one table look-up, for the scanner's inner loop.
const auto _name_chars = [] {
  struct Set {
    bool has[256];
  } set{};
  for (int c = 0; c < 256; ++c) set.has[c] = is_name_char(static_cast<signed char>(c));
  return set;
}();
bool is_name_char_fast(int c) { return _name_chars.has[static_cast<unsigned char>(c)]; }

// The same for a syntax with wide names, which also take $ # @ ~ ?.
const auto _wide_name_chars = [] {
  struct Set {
    bool has[256];
  } set{};
  for (int c = 0; c < 256; ++c)
    set.has[c] = is_name_char(static_cast<signed char>(c)) || c == '$' || c == '#' || c == '@' || c == '~' || c == '?';
  return set;
}();

// Value of c as a digit of the base, or -1.
int digit_value(int c, int base) {
  int d = -1;
  if (is_digit(c)) d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < base ? d : -1;
}

constexpr size_t REGISTER_SHAPE_LENGTHS = 8;

// The register table, indexed once; the first row of a name wins. Beside
// it, which first letters and lengths a register name has: most names
// (labels, mnemonics) are no register, and are told so without hashing them.
struct RegisterIndex {
  ShortNames<const RegisterEntry*> short_names;  // the names of up to 8 chars
  NameTable<const RegisterEntry*> table;         // the longer ones
  bool shapes[REGISTER_SHAPE_LENGTHS][256] = {};
  bool long_names = false;  // a long register name: every name is looked up
};

// Made when first asked for and never destroyed; a plain test instead of a
// guarded static, since every name asks.
const RegisterIndex* _register_index = nullptr;

[[gnu::noinline]] const RegisterIndex* make_register_index() {
  auto* index = new RegisterIndex;
  bool fresh;
  for (const RegisterEntry* r = _regs; r->name; ++r) {
    size_t n = std::strlen(r->name);
    if (n <= decltype(index->short_names)::LONGEST) index->short_names.add(r->name, r);
    else index->table.insert(r->name, r, &fresh);
    if (n < REGISTER_SHAPE_LENGTHS) index->shapes[n][static_cast<unsigned char>(r->name[0])] = true;
    else index->long_names = true;
  }
  return index;
}

[[gnu::always_inline]] inline const RegisterEntry* find_register(const TokenText& name) {
  if (!_register_index) _register_index = make_register_index();
  const RegisterIndex& index = *_register_index;
  if (!index.long_names &&
      (name.empty() || name.size() >= REGISTER_SHAPE_LENGTHS ||
       !index.shapes[name.size()][static_cast<unsigned char>(name[0])]))
    return nullptr;
  const RegisterEntry* const* row = name.size() <= decltype(index.short_names)::LONGEST
                                        ? index.short_names.find_padded(name.data(), name.size())
                                        : index.table.find(name);
  return row ? *row : nullptr;
}

// Appends the current char to the Token's text and reads on.
void take(Token& t) {
  if (t.text.size() >= TOKEN_TEXT_MAX) error("token too long.");
  t.text.push_back(static_cast<char>(source_getc()));
  source_nextc();
}

// Digits of the base from the current char on, appended to the Token's
// text; the value they make is folded into value.
uint32_t take_digits(Token& t, uint32_t base, uint32_t value) {
  SourceFile* f = _source;
  const unsigned char* p = f->at;
  for (int d; (d = digit_value(*p, static_cast<int>(base))) >= 0; ++p) {
    if (t.text.size() + static_cast<size_t>(p - f->at) >= TOKEN_TEXT_MAX) {
      if (p != f->at) source_skip_to(f, p);  // the position of the digit too many
      error("token too long.");
    }
    value = value * base + static_cast<uint32_t>(d);
  }
  if (p != f->at) {
    t.text.append(reinterpret_cast<const char*>(f->at), static_cast<size_t>(p - f->at));
    source_skip_to(f, p);
  }
  return value;
}

// A hexadecimal number written with a suffix: a digit, hex digits, then 'h'
// or 'H' that no name character follows (`0dh`, `0FFh`). Anything else is
// left unread for the prefix forms, save those whole in the run (`0x`, `0o`
// after a lone 0; octal and `0b` runs), read here at once. The run is read
// in the source's text, and the look-ahead moves only over what is taken.
bool scan_suffix_hex(Token& t, bool* zero_taken) {
  SourceFile* f = _source;
  const unsigned char* run = f->at;
  size_t n = 0;
  while (n < TOKEN_TEXT_MAX && digit_value(run[n], 16) >= 0) ++n;
  bool suffix = run[n] == 'h' || run[n] == 'H';
  n += suffix;
  int next = static_cast<signed char>(run[n]);  // the char after the run
  std::string_view text(reinterpret_cast<const char*>(run), n);
  auto taken = [&](uint32_t value) {
    t.text.assign_padded(text.data(), n);  // the text is empty yet
    t.type = TK_NUMBER;
    t.value = static_cast<int32_t>(value);
    source_skip_to(f, run + n);
    return true;
  };
  uint32_t value = 0;
  // Whether the run from `from` on is all digits of the base (2, 8 or 10).
  auto all_digits = [&](size_t from, unsigned base) {
    for (size_t i = from; i < n; ++i)
      if (static_cast<unsigned>(run[i] - '0') >= base) return false;
    return true;
  };
  if (!suffix && run[0] != '0' && n < TOKEN_TEXT_MAX && all_digits(0, 10)) {
    // A plain decimal number, read as the prefix forms would read it.
    for (char c : text) value = value * 10u + static_cast<uint32_t>(c - '0');
    return taken(value);
  }
  // A lone 0, the commonest octal number: what the prefix forms make of it.
  if (!suffix && n == 1 && run[0] == '0' && next != 'x' && next != 'o') return taken(0);
  if (!suffix && run[0] == '0' && n < TOKEN_TEXT_MAX) {
    // The prefix forms, read here when the run is all of them: the run
    // stopped at a char that is no hex digit, so none of their digits.
    if (n == 1 && (next == 'x' || next == 'o')) {
      t.text.append(text);
      source_skip_to(f, run + n);
      *zero_taken = true;
      return false;
    }
    size_t from = n > 2 && run[1] == 'b' ? 2 : 1;
    uint32_t base = from == 2 ? 2 : 8;
    if (n > from && all_digits(from, base)) {
      for (size_t i = from; i < n; ++i) value = value * base + static_cast<uint32_t>(run[i] - '0');
      return taken(value);
    }
  }
  if (!suffix || n > TOKEN_TEXT_MAX || is_name_char(next) || next == '\'') return false;
  for (size_t i = 0; i + 1 < n; ++i) value = value * 16u + static_cast<uint32_t>(digit_value(run[i], 16));
  return taken(value);
}

void scan_number(Token& t) {
  bool zero_taken = false;
  if (scan_suffix_hex(t, &zero_taken)) return;
  int base = 10;
  if (zero_taken || source_is('0')) {
    if (!zero_taken) take(t);
    base = 8;
    if (source_is('b')) base = 2;
    else if (source_is('o')) base = 8;
    else if (source_is('x')) base = 16;
    if (base != 8 || source_is('o')) take(t);
  }
  t.type = TK_NUMBER;
  t.value = static_cast<int32_t>(take_digits(t, static_cast<uint32_t>(base), 0));
}

// A name in another letter case than the tables' is the register, mnemonic
// or prefix it spells, written in lower case; any other keeps its case.
[[gnu::noinline]] const RegisterEntry* scan_fold_case(Token& t) {
  if (t.text.size() > 8) return nullptr;  // longer than any of them
  TokenText lower;
  uint8_t upper = 0;
  for (size_t i = 0; i < t.text.size(); ++i) {
    char c = t.text[i];
    if (c >= 'A' && c <= 'Z') upper = static_cast<uint8_t>(upper | 1u << i);
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  if (!upper) return nullptr;
  const RegisterEntry* reg = find_register(lower);
  if (reg || parse_is_instruction_word(lower)) {
    t.text = lower;
    t.folded = upper;
  }
  return reg;
}

// A number with radix letters: the run of letters, digits and `_` from the
// current char on (after a `$` that makes it hexadecimal). A prefix 0x 0h
// 0b 0y 0o 0q 0d 0t and a suffix h x b y o q d t name the radix (the larger
// one wins when both are there); with neither it is decimal.
void scan_radix_number(Token& t, bool dollar) {
  SourceFile* f = _source;
  const unsigned char* run = f->at;
  size_t n = 0;
  while (n < TOKEN_TEXT_MAX && (is_letter(run[n]) || is_digit(run[n]) || run[n] == '_')) ++n;
  if (n == TOKEN_TEXT_MAX) {
    source_skip_to(f, run + n);
    error("token too long.");
  }
  if (dollar) t.text.push_back('$');
  t.text.append(reinterpret_cast<const char*>(run), n);
  source_skip_to(f, run + n);
  if (source_is('.') && is_digit(f->at[1])) error_expr(&t, "floating-point constant not supported");
  auto radix_of = [](int c) -> unsigned {
    switch (c | 0x20) {
      case 'b': case 'y': return 2;
      case 'o': case 'q': return 8;
      case 'd': case 't': return 10;
      case 'h': case 'x': return 16;
      default: return 0;
    }
  };
  size_t from = 0, to = n;
  unsigned prefix = dollar ? 16 : n > 2 && run[0] == '0' ? radix_of(run[1]) : 0;
  unsigned suffix = n > 1 || (dollar && n > 0) ? radix_of(run[n - 1]) : 0;
  if (dollar && suffix) suffix = 0;  // `$0b` is hexadecimal
  unsigned base = 10;
  if (prefix > suffix) base = prefix, from = dollar ? 0 : 2;
  else if (suffix > prefix) base = suffix, to = n - 1;
  uint64_t value = 0;
  bool digits = false;
  for (size_t i = from; i < to; ++i) {
    if (run[i] == '_') continue;
    int d = digit_value(run[i], static_cast<int>(base));
    if (d < 0) error_expr(&t, "invalid number: %s", t.text.c_str());
    value = value * base + static_cast<uint64_t>(d);
    if (value > 0xffffffffu) error_expr(&t, "number too large: %s", t.text.c_str());
    digits = true;
  }
  if (!digits && dollar) error_expr(&t, "invalid number: %s", t.text.c_str());
  t.type = TK_NUMBER;
  t.value = static_cast<int32_t>(static_cast<uint32_t>(value));
}

// A string in ' " or `: its bytes up to the same quote; only the backquote
// takes escapes. A quoted TK_NUMBER whose text holds the bytes and whose
// value is made of its first four, the first the lowest.
void scan_plain_string(Token& t, char quote) {
  t.type = TK_NUMBER;
  t.quoted = true;
  t.resolved = true;
  source_nextc();
  auto put = [&](uint32_t c) {
    if (t.text.size() >= TOKEN_TEXT_MAX) error("token too long.");
    t.text.push_back(static_cast<char>(c));
  };
  while (!source_is(quote)) {
    if (source_is(0) || source_is('\n')) error_expr(&t, "unterminated string");
    int c = source_getc();
    source_nextc();
    if (quote != '`' || c != '\\') {
      put(static_cast<uint32_t>(c));
      continue;
    }
    c = source_getc();
    if (c == 0 || c == '\n') error_expr(&t, "unterminated string");
    source_nextc();
    auto digits = [&](unsigned base, int most) {
      uint32_t v = 0;
      for (int i = 0, d; i < most && (d = digit_value(source_getc(), static_cast<int>(base))) >= 0; ++i) {
        v = v * base + static_cast<uint32_t>(d);
        source_nextc();
      }
      return v;
    };
    switch (c) {
      case 'a': put(7); break;
      case 'b': put(8); break;
      case 't': put(9); break;
      case 'n': put(10); break;
      case 'v': put(11); break;
      case 'f': put(12); break;
      case 'r': put(13); break;
      case 'e': put(27); break;
      case 'x': case 'X': put(digits(16, 2)); break;
      case 'u': case 'U': {
        // The character in UTF-8.
        uint32_t u = digits(16, c == 'u' ? 4 : 8);
        if (u < 0x80) put(u);
        else if (u < 0x800) put(0xc0 | u >> 6), put(0x80 | (u & 0x3f));
        else if (u < 0x10000) put(0xe0 | u >> 12), put(0x80 | ((u >> 6) & 0x3f)), put(0x80 | (u & 0x3f));
        else put(0xf0 | ((u >> 18) & 7)), put(0x80 | ((u >> 12) & 0x3f)), put(0x80 | ((u >> 6) & 0x3f)), put(0x80 | (u & 0x3f));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          uint32_t v = static_cast<uint32_t>(c - '0');
          for (int i = 0; i < 2 && source_getc() >= '0' && source_getc() <= '7'; ++i) {
            v = v * 8 + static_cast<uint32_t>(source_getc() - '0');
            source_nextc();
          }
          put(v & 0xff);
        } else {
          put(static_cast<uint32_t>(c));  // \' \" \` \\ \? and any other char as itself
        }
    }
  }
  source_nextc();
  uint32_t value = 0;
  for (size_t i = t.text.size() < 4 ? t.text.size() : 4; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(t.text[i]);
  t.value = static_cast<int32_t>(value);
}

[[gnu::always_inline]] inline void scan_name(Token& t) {
  // The name is found in the source's text and copied to the Token at once
  // (no char of a name is a line end or a tab).
  SourceFile* f = _source;
  const unsigned char* p = f->at;
  size_t n = 1;
  if (_syntax.wide_names) [[unlikely]]
    while (_wide_name_chars.has[p[n]]) ++n;
  else
    while (is_name_char_fast(p[n])) ++n;
  if (n > TOKEN_TEXT_MAX) {
    source_skip_to(f, p + TOKEN_TEXT_MAX);  // the position of the char too many
    error("token too long.");
  }
  t.text.assign_padded(reinterpret_cast<const char*>(p), n);
  source_skip_to(f, p + n);
  if (source_is('\'') && !_syntax.plain_strings) take(t);
  const RegisterEntry* reg = find_register(t.text);
  if (!reg && _syntax.fold_case) [[unlikely]]
    reg = scan_fold_case(t);
  if (reg) {
    t.type = TK_REGISTER;
    t.reg = reg;
  } else if (t.text[0] == '.' && !(_syntax.wide_names && t.text[1] == '.')) {
    t.type = TK_LOCAL_LABEL;
    if (_has_current_label) {
      std::string joined = _current_label.str();
      joined.append(t.text.data(), t.text.size());
      if (joined.size() > TOKEN_TEXT_MAX) joined.resize(TOKEN_TEXT_MAX);
      t.text = std::move(joined);
    }
  } else {
    t.type = TK_NAME;
  }
}

// String literals: the characters up to the closing quote, escapes resolved.
void scan_literal(Token& t, char quote, const char* unterminated) {
  source_nextc();
  while (!source_is(quote)) {
    if (source_is(0)) error("%s", unterminated);
    int c = source_getescapec();
    if (t.text.size() >= TOKEN_TEXT_MAX) error("token too long.");
    t.text.push_back(static_cast<char>(c));
    source_nextc();
  }
  source_nextc();
}

// Character literals: the value is made of the characters with backslash
// escapes resolved; the text keeps them as written, for a string of `db`. A
// doubled quote inside stands for one quote. A text too long as written
// (escapes take two chars) holds the resolved characters instead.
void scan_char_literal(Token& t) {
  source_nextc();
  uint32_t value = 0;
  char resolved[TOKEN_TEXT_MAX];
  size_t count = 0;
  bool written_fits = true;
  auto keep = [&](int c) {
    if (t.text.size() < TOKEN_TEXT_MAX) t.text.push_back(static_cast<char>(c));
    else written_fits = false;
  };
  for (;;) {
    if (source_is('\'')) {
      if (_source->at[1] != '\'') break;
      keep('\'');
      source_nextc();  // the second quote is the character
    } else if (source_is(0)) {
      error("\"'\" expected.");
    } else if (source_is('\\')) {
      keep('\\');
    }
    int c = source_getescapec();
    keep(source_getc());
    value = (value << 8) | static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    if (count >= TOKEN_TEXT_MAX) error("token too long.");
    resolved[count++] = static_cast<char>(c);
    source_nextc();
  }
  source_nextc();
  t.value = static_cast<int32_t>(value);
  if (!written_fits) {
    t.text.assign(resolved, count);
    t.resolved = true;
  }
}

TokenType single_char_type(int c) {
  switch (c) {
    case '+': return TK_PLUS;
    case '-': return TK_MINUS;
    case '/': return TK_SLASH;
    case '%': return TK_PERCENT;
    case '*': return TK_STAR;
    case ':': return TK_COLON;
    case '$': return TK_DOLLAR;
    case ',': return TK_COMMA;
    case '(': return TK_LPAREN;
    case ')': return TK_RPAREN;
    case '[': return TK_LBRACKET;
    case ']': return TK_RBRACKET;
    case '|': return TK_PIPE;
    case '^': return TK_CARET;
    case '&': return TK_AMPERSAND;
    case '~': return TK_TILDE;
    case '\n': return TK_NEWLINE;
    default: return TK_END;
  }
}

// Skips blanks and a comment before a Token, counting as source_nextc does
// but in locals, and returns the char the Token begins with.
int skip_blanks(SourceFile* f) {
  const unsigned char* p = f->at;
  int c = *p;
  if (c != ' ' && c != '\t' && c != '\r' && c != ';') return static_cast<signed char>(c);
  unsigned column = static_cast<unsigned>(f->column);
  int line = f->line;
  // None of the chars passed over is the end (0), so the look-ahead is
  // always short of the end when it moves.
  auto next = [&] {
    c = *++p;
    if (c == '\t') column += 4u;
    else if (c == '\n') ++line, column = 0;
    else if (c == '\r') column = 0;
    else column += 1u;
  };
  while (c == ' ' || c == '\t' || c == '\r' || c == ';') {
    if (c == ';') {
      while (c != '\n' && c != 0) next();
    } else {
      next();
    }
  }
  f->at = p;
  f->column = static_cast<int>(column);
  f->line = line;
  return static_cast<signed char>(c);
}

// What a Token that begins with a char is, in one look-up.
enum CharKind : uint8_t { CK_OTHER, CK_END, CK_DIGIT, CK_NAME, CK_QUOTE, CK_DOUBLE_QUOTE, CK_SINGLE, CK_COMPARE, CK_DONE };
struct CharKinds {
  CharKind kind[256];
  TokenType single[256];  // the type of a CK_SINGLE char
};
const CharKinds _char_kinds = [] {
  CharKinds k{};
  for (int i = 0; i < 256; ++i) {
    int c = static_cast<signed char>(i);
    TokenType type = single_char_type(c);
    k.single[i] = type;
    k.kind[i] = c == 0                   ? CK_END
                : is_digit(c)            ? CK_DIGIT
                : is_name_start(c)       ? CK_NAME
                : c == '\''              ? CK_QUOTE
                : c == '"'               ? CK_DOUBLE_QUOTE
                : type != TK_END         ? CK_SINGLE
                : c == '<' || c == '>' || c == '=' || c == '!' ? CK_COMPARE
                                         : CK_OTHER;
  }
  return k;
}();

// The operators of a syntax of 64-bit values (_syntax.values_64) that the kit's
// own do not hold: || ^^ && // %% <=> <<< >>> <> ? and a lone = and !.
// Takes the Token and returns true when it begins with one.
bool scan_expr_operator(Token& t, int c) {
  const unsigned char* p = _source->at;
  int after = p[1];
  int third = after ? p[2] : 0;
  TokenType type = TK_END;
  int size = 2;
  if (after == c && (c == '|' || c == '^' || c == '&' || c == '/' || c == '%')) {
    type = c == '|' ? TK_LOGOR : c == '^' ? TK_LOGXOR : c == '&' ? TK_LOGAND : c == '/' ? TK_SDIV : TK_SMOD;
  } else if (c == '<' && after == '=' && third == '>') {
    type = TK_SPACESHIP, size = 3;
  } else if ((c == '<' || c == '>') && after == c && third == c) {
    type = c == '<' ? TK_SHL : TK_SAR, size = 3;
  } else if (c == '<' && after == '>') {
    type = TK_NE;
  } else if ((c == '=' || c == '!') && after != '=') {
    type = c == '=' ? TK_EQ : TK_NE, size = 1;
  } else if (c == '?' && !is_name_char(after) && after != '$' && after != '#' && after != '@' && after != '~' &&
             after != '?') {
    // `?` and a name char after it are a name in nasm.
    type = TK_QUESTION, size = 1;
  } else {
    return false;
  }
  t.type = type;
  for (int i = 0; i < size; ++i) take(t);
  return true;
}

// Whether the last Token made ends a line. An included file or a macro
// expansion whose last line has no line feed first ends that line, so that
// its last statement (an `endif`, say) is read before the file closes.
bool _line_ended = true;

Token* scan_token() {
  if (_syntax.line_text && _line_ended) [[unlikely]]
    _syntax.line_text();
  SourceFile* f = _source;
  int c = skip_blanks(f);
  std::unique_ptr<Token> t(new Token);
  t->line = f->line;
  t->column = f->column;
  t->file_name = f->token_name;
  if (_syntax.token) [[unlikely]] {
    if (_syntax.token(*t)) {
      _line_ended = t->type == TK_NEWLINE;
      _scan_last = t->type;
      return t.release();
    }
    c = source_getc();
  }
  CharKind kind = _char_kinds.kind[static_cast<unsigned char>(c)];
  if (_syntax.values_64) [[unlikely]]
    if ((kind == CK_SINGLE || kind == CK_COMPARE || kind == CK_OTHER || c == '?') && scan_expr_operator(*t, c))
      kind = CK_DONE;
  switch (kind) {
    case CK_DONE: break;
    case CK_END:
      if (f->inline_text) {
        source_close();  // the line goes on below
        return scan_token();
      }
      if (!source_is_outermost()) {
        // The end of an included file or a macro expansion ends its last
        // line; reading goes on in the source below it.
        if (_line_ended) {
          parse_source_end();
          source_close();
        }
        t->type = TK_NEWLINE;
        t->text = "\n";
      } else {
        t->type = TK_END;
      }
      break;
    case CK_DIGIT:
      if (_syntax.radix_letters) [[unlikely]]
        scan_radix_number(*t, false);
      else
        scan_number(*t);
      break;
    case CK_NAME:
      scan_name(*t);
      if (_syntax.name && t->type != TK_LOCAL_LABEL && _syntax.name(*t, _line_ended)) [[unlikely]]
        return scan_token();  // read on in the text that stands for it
      break;
    case CK_QUOTE:
      if (_syntax.plain_strings) [[unlikely]] {
        scan_plain_string(*t, '\'');
        break;
      }
      t->type = TK_NUMBER;
      t->quoted = true;
      scan_char_literal(*t);
      break;
    case CK_DOUBLE_QUOTE:
      if (_syntax.plain_strings) [[unlikely]] {
        scan_plain_string(*t, '"');
        break;
      }
      t->type = TK_STRING;
      scan_literal(*t, '"', "'\"' expected.");
      break;
    case CK_SINGLE:
      if (c == '$' && (_syntax.radix_letters || _syntax.wide_names)) [[unlikely]] {
        int after = f->at[1];
        if (_syntax.radix_letters && is_digit(after)) {
          source_nextc();
          scan_radix_number(*t, true);
          break;
        }
        if (_syntax.wide_names && is_name_start(after)) {
          // `$name`: the name itself, never a register or an instruction.
          source_nextc();
          scan_name(*t);
          if (t->type == TK_REGISTER) t->reg = nullptr;
          t->type = TK_NAME;
          scan_unfold(t.get());
          break;
        }
      }
      t->type = _char_kinds.single[static_cast<unsigned char>(c)];
      t->text.push_back(static_cast<char>(c));  // one char: never too long
      source_nextc();
      // `$$`, the start of the section, is a position like `$`.
      if (c == '$' && source_is('$')) take(*t);
      break;
    case CK_COMPARE: {
      // << >> < <= > >= == !=; a lone = or ! begins no Token.
      int after = static_cast<signed char>(f->at[1]);
      if (c == '=' && after != '=' && _syntax.lone_equals) {
        take(*t);
        t->type = TK_EQ;
        break;
      }
      if ((c == '=' || c == '!') && after != '=') error("unknown char: '%c' (%i)", c, c);
      take(*t);
      if (after == c || after == '=') take(*t);
      t->type = after == c ? (c == '<' ? TK_SHL : c == '>' ? TK_SHR : TK_EQ)
                : after == '=' ? (c == '<' ? TK_LE : c == '>' ? TK_GE : TK_NE)
                : c == '<' ? TK_LT : TK_GT;
      break;
    }
    case CK_OTHER:
      if (c == '`' && _syntax.plain_strings) {
        scan_plain_string(*t, '`');
        break;
      }
      if (c == '?' && _syntax.wide_names) {
        scan_name(*t);
        break;
      }
      error("unknown char: '%c' (%i)", c, c);
  }
  _line_ended = t->type == TK_NEWLINE;
  _scan_last = t->type;
  return t.release();
}

// The Token after a line's end is scanned only when it is asked for, so
// that a directive may change what the next line is read from (an included
// file, a macro expansion, the end of a skipped block).
bool _next_deferred = false;

void fill_next() {
  if (!_next_deferred) return;
  _next_deferred = false;
  _next = scan_token();
}

}  // namespace

namespace {

// The window moves on by one Token; the current one is already gone.
inline void advance() {
  fill_next();
  _current = _next;
  _next = nullptr;
  if (_current && (_current->type == TK_NEWLINE || _current->type == TK_END)) _next_deferred = true;
  else _next = scan_token();
}

}  // namespace

Token* scan() {
  delete _current;
  _current = nullptr;
  advance();
  return _current;
}

Token* scan_take() {
  std::unique_ptr<Token> taken(curr());  // freed if the scan ends the run
  _current = nullptr;
  advance();
  return taken.release();
}

void scan_end_line() {
  if (_next_deferred) return;
  if (_next && _next->type != TK_NEWLINE && _next->type != TK_END) {
    while (!source_is('\n') && !source_is(0)) source_nextc();
    if (source_is('\n')) source_nextc();
    delete _next;
    _next = nullptr;
  }
  Token* end = _next;
  _next = nullptr;
  if (!end) {
    end = new Token(*curr());
    end->type = TK_NEWLINE;
    end->text = "\n";
    end->left = end->right = nullptr;
  }
  delete _current;
  _current = end;
  _next_deferred = true;
  _line_ended = true;  // the next Token begins a line
}

const RegisterEntry* scan_find_register(const TokenText& name) { return find_register(name); }

void scan_unfold(Token* t) {
  std::string text = t->text.str();
  for (size_t i = 0; i < 8 && i < text.size(); ++i)
    if (t->folded & 1u << i) text[i] = static_cast<char>(text[i] - 32);
  t->text = text;
  t->folded = 0;
}

void curr_missing() { error("current token not exists"); }

bool next_is(TokenType type) {
  fill_next();
  return _next && _next->type == type;
}

bool next_is_keyword(const char* word) {
  fill_next();
  return _next && keyword_equal(_next->text, word);
}

bool keyword_equal_rest(std::string_view text, const char* word) {
  auto lower = [](unsigned char ch) { return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch; };
  // Along the word, with no strlen first: most mismatches end it early.
  size_t i = 0;
  for (; word[i]; ++i)
    if (i == text.size() || lower(static_cast<unsigned char>(text[i])) != lower(static_cast<unsigned char>(word[i])))
      return false;
  return i == text.size();
}


std::string scan_literal_chars(const Token* t, bool as_written) {
  const TokenText& text = t->text;
  if (t->resolved) return text.str();
  std::string chars;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      ++i;  // the first of a doubled quote
    } else if (c == '\\' && i + 1 < text.size()) {
      if (as_written) chars.push_back(c);
      c = text[++i];
      if (!as_written) c = static_cast<char>(source_escape_value(c));
    }
    chars.push_back(c);
  }
  return chars;
}

void scan_reset() {
  delete _current;
  delete _next;
  _current = _next = nullptr;
  _next_deferred = false;
  _line_ended = true;
  _scan_last = TK_NEWLINE;
}

}  // namespace krel::as

// Statement parser: frames the module, reads the source statement by
// statement, turns directives into records and hands instructions to the
// Encoders of the back end's tables.
#include "parser.h"
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>
#include "cpu.h"
#include "diag.h"
#include "emit.h"
#include "expr.h"
#include "names.h"
#include "object.h"
#include "preproc.h"
#include "scanner.h"
#include "source.h"
#include "syntax.h"

namespace krel::as {

TokenText _current_label;
bool _has_current_label = false;
int32_t _cpu_level = 0;

namespace {

// A literal too large for its data field: written cut, with the warning of
// the syntax (nasm's under its values).
void warn_data_bounds(const Token* t, int bits) {
  if (_syntax.values_64) warning_expr(t, "%s data exceeds bounds", bits == 16 ? "word" : "byte");
  else warning_expr(t, "value does not fit in %i bits: %s", bits, t->text.c_str());
}

// Labels and `times` nest statements within one line; this bounds the depth.
constexpr int STATEMENT_DEPTH_MAX = 64;
int _statement_depth = 0;

// Where the statement of the current line begins: a name there with
// nothing after it is a label alone on its line.
struct LineStart {
  const char* file_name = nullptr;
  int line = 0, column = 0;
} _line_start;

// The names the module defines, with whether as a label (else by equ); a
// second definition of a label is refused where it stands.
NameTable<bool> _defined;

// The statements of the line being read, for the warning about a line of
// bare words: how many, how many of them labels, and the second label
// written without a colon.
struct LineLabels {
  int statements = 0;
  int labels = 0;
  int colonless = 0;
  Tree second;
} _line_labels;

// The names the warning about a label spelled like an instruction has named.
NameTable<bool> _spelling_warned;

// The mnemonics, prefixes and registers of the processor in lower case, for
// the warning about a label that spells one in another letter case; made
// when a label without a colon first asks.
NameTable<bool>* _instruction_words = nullptr;

[[gnu::noinline]] NameTable<bool>* make_instruction_words() {
  auto* words = new NameTable<bool>;
  bool fresh;
  for (const OpcodeEntry* table : {_opcode, _prefix})
    for (const OpcodeEntry* row = table; row->name; ++row) words->insert(row->name, true, &fresh);
  for (const RegisterEntry* r = _regs; r->name; ++r) words->insert(r->name, true, &fresh);
  return words;
}

// Whether a label is a mnemonic, prefix or register in another letter case.
bool spells_instruction_word(const TokenText& name) {
  if (!_instruction_words) _instruction_words = make_instruction_words();
  std::string lower(name.data(), name.size());
  bool upper = false;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
      upper = true;
    }
  }
  return upper && _instruction_words->find(lower) != nullptr;
}

// A table indexed once by name; the first row of a name wins. The lengths
// and first bytes of its names are kept beside it, so that most names that
// are not in it (labels, mostly) are told so without hashing them.
struct Index {
  static constexpr size_t SHAPE_LENGTHS = 16;
  ShortNames<const OpcodeEntry*> short_names;  // the names of up to 8 chars
  NameTable<const OpcodeEntry*> table;         // the longer ones
  bool shapes[SHAPE_LENGTHS][256] = {};
  bool long_names = false;
};

Index make_index(const OpcodeEntry* table) {
  Index index;
  bool fresh;
  for (const OpcodeEntry* row = table; row->name; ++row) {
    std::string name = row->name;
    // A syntax whose names are upper case looks the mnemonics up so.
    if (_syntax.upper_names)
      for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    size_t n = name.size();
    if (n <= decltype(index.short_names)::LONGEST) index.short_names.add(name, row);
    else index.table.insert(name, row, &fresh);
    if (n < Index::SHAPE_LENGTHS) index.shapes[n][static_cast<unsigned char>(name[0])] = true;
    else index.long_names = true;
  }
  return index;
}

// Most names are told apart by their shape inline; the rest are looked up.
const OpcodeEntry* find_row(const Index& index, const TokenText& text) {
  const OpcodeEntry* const* row =
      text.size() <= decltype(index.short_names)::LONGEST ? index.short_names.find_padded(text.data(), text.size())
                                                          : index.table.find(text);
  return row ? *row : nullptr;
}

inline const OpcodeEntry* find(const Index& index, const Token* token) {
  const TokenText& text = token->text;
  size_t n = text.size();
  if (n < Index::SHAPE_LENGTHS ? !index.shapes[n][static_cast<unsigned char>(n ? text[0] : 0)] : !index.long_names)
    return nullptr;
  return find_row(index, text);
}

// Made when first asked for, and never destroyed, like the other tables; a
// plain test instead of a guarded static, since every line asks.
// One pair for each letter case the names of a syntax take.
const Index* _prefixes[2] = {};
const Index* _mnemonics[2] = {};

// Out of line, so that the test before it stays small enough to inline.
[[gnu::noinline]] const Index* new_index(const OpcodeEntry* table) { return new Index(make_index(table)); }

const Index& prefixes() {
  const Index*& index = _prefixes[_syntax.upper_names];
  if (!index) index = new_index(_prefix);
  return *index;
}

const Index& mnemonics() {
  const Index*& index = _mnemonics[_syntax.upper_names];
  if (!index) index = new_index(_opcode);
  return *index;
}

bool at_line_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END); }

void out_name(int type, int value, const std::string& name) {
  out(type, value, 0, name.c_str(), name.size());
}

void out_name(int type, int value, const TokenText& name) {
  out_padded(type, value, 0, name.c_str(), name.size());
}

// A string of a syntax with plain strings, padded with zeros to the unit.
void out_string(const Token* t, size_t unit) {
  static const unsigned char zeros[4] = {};
  size_t n = t->text.size();
  if (n) out(RT_DATA, 0, 0, t->text.data(), n);
  if (n % unit) out(RT_DATA, 0, 0, zeros, unit - n % unit);
}

void parse_data(bool words) {
  scan();
  while (!at_line_end()) {
    Token* t = curr();
    // A number alone is written as it is; one that begins an expression
    // (`db 1+2`) is read as the expression.
    bool alone = next_is(TK_COMMA) || next_is(TK_NEWLINE) || next_is(TK_END);
    std::string chars;
    if (_syntax.plain_strings && alone && t->quoted) [[unlikely]] {
      out_string(t, words ? 2 : 1);
      scan();
    } else if (!words && alone && t->quoted && (chars = scan_literal_chars(t, false)).size() >= 2) {
      // A character literal of two or more characters alone is a string,
      // written as the source writes it, with no escapes.
      if (t->resolved) error_expr(t, "token too long.");
      chars = scan_literal_chars(t, true);
      out(RT_DATA, 0, 0, chars.data(), chars.size());
      scan();
    } else if (t->type == TK_NUMBER && alone) {
      // A literal is never negative (a minus makes an expression), so the
      // 32 bits of its value count as unsigned.
      uint32_t high = words ? 0xffff : 0xff;
      uint32_t value = static_cast<uint32_t>(t->value);
      // Bytes of 16-bit values: their high 8 bits may be all ones too.
      if (_syntax.word_values && !words && (value & 0xff00) == 0xff00) value &= 0xff;
      if (!t->quoted && (value > high || t->value_hi != 0)) warn_data_bounds(t, words ? 16 : 8);
      unsigned char bytes[2] = {static_cast<unsigned char>(t->value), static_cast<unsigned char>(t->value >> 8)};
      out(RT_DATA, 0, 0, bytes, words ? 2 : 1);
      scan();
    } else if (t->type == TK_STRING) {
      out(RT_DATA, 0, 0, t->text.data(), t->text.size());
      scan();
    } else {
      Tree tree(parse_expr());
      bool relocatable = generate(tree.get(), 0, false);
      out(!words ? RT_EMIT_8BIT : relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT, 0, 0, nullptr, 0);
    }
    if (!curr_is(TK_COMMA)) break;
    scan();
  }
}

void parse_name_operand(bool exported) {
  preproc_check_link_branch();
  scan();
  if (!curr_is(TK_NAME)) error_expr(curr(), "name expected.");
  if (curr()->folded) scan_unfold(curr());
  if (exported) out_name(RT_EXPORT, 0, curr()->text);
  scan();
}

// The section the statements are in (its record type), and the sections
// whose first ORG has been met: that one must be a constant, since it may
// be the section's start.
int _section = RT_SECTION_TEXT;
bool _org_seen[3] = {};

void parse_section() {
  preproc_check_link_branch();
  scan();
  if (curr_is_keyword("text")) _section = RT_SECTION_TEXT;
  else if (curr_is_keyword("data")) _section = RT_SECTION_DATA;
  else if (curr_is_keyword("bss")) _section = RT_SECTION_BSS;
  else error_expr(curr(), "section name expected.");
  out(_section, 0, 0, nullptr, 0);
  scan();
}

void out_reserve(const Token* tree, int unit) {
  if (tree->type != TK_NUMBER) error_expr(tree, "constant expression expected.");
  int64_t count = static_cast<int64_t>(tree->value) * unit;
  if (count < 0) error_expr(tree, "value underflow.");
  if (count > 65535) error_expr(tree, "value overflow.");
  out(RT_RESERVE, static_cast<int>(count), 0, nullptr, 0);
}

void parse_reserve(int unit) {
  scan();
  Tree tree(parse_expr());
  out_reserve(tree.get(), unit);
}

// Whether the Tokens of the window or the rest of the line's text hold a `$`.
bool rest_of_line_has_dollar() {
  if (curr_is(TK_DOLLAR) || next_is(TK_DOLLAR)) return true;
  for (const unsigned char* p = _source->at; *p && *p != '\n'; ++p)
    if (*p == '$') return true;
  return false;
}

void parse_times() {
  Tree times(scan_take());
  Tree count(parse_expr());
  // Where the count is known here; the linker judges the others.
  if (count->type == TK_NUMBER && count->value < 0)
    error_expr(times.get(), "times count negative: %i", count->value);
  generate(count.get(), 0, false);
  bool labelled = _syntax.dollar_at_statement && _statement_label.empty() && rest_of_line_has_dollar();
  if (labelled) [[unlikely]] {
    // `$` in the repeated part is the start of the first round: a label
    // there, named as no source can name one.
    static uint32_t serial = 0;
    std::string name = "$times." + std::to_string(++serial);
    _statement_label = name;
    out_name(RT_LABEL, 0, name);
  }
  out(RT_REPEAT, 0, 0, nullptr, 0);
  ++_times_depth;
  parse_line();
  --_times_depth;
  out(RT_END_REPEAT, 0, 0, nullptr, 0);
  if (labelled) _statement_label = "";
}

bool linkable(const Token* tree);

// Whether a tree names a position: `$`, `$$` or a label of this module.
bool names_position(const Token* tree) {
  if (!tree) return false;
  if (tree->type == TK_DOLLAR) return true;
  if (tree->type == TK_NAME || tree->type == TK_LOCAL_LABEL)
    if (const bool* label = _defined.find(tree->text); label && *label) return true;
  return names_position(tree->left) || names_position(tree->right);
}

// The words that begin a statement of this parser. After a directive word
// that sources may also use as a name (`org`, `cpu`, `dd`, ...), such a word
// makes it a label, as it was before the directive existed.
bool is_statement_word(const Token* t) {
  static const char* const words[] = {"db",   "dw", "global", "extern", "section", "resb", "rb", "resw",
                                      "rw",   "times", "equ", "org",    "dd",      "ds",   "resd", "rd"};
  for (const char* w : words)
    if (keyword_equal(t->text, w)) return true;
  return find(mnemonics(), t) || find(prefixes(), t);
}

// Whether the current word is the directive `word`: the first word of a
// statement, unless a colon or equ follows (a label or constant of that
// name), nothing follows (a label alone) or a statement does (`org db 1`,
// `ds db 1`, `rd nop`: a label before it).
bool new_directive_is(const char* word) {
  if (!curr_is(TK_NAME) || !curr_is_keyword(word) || !_next) return false;
  const Token* n = _next;
  if (n->type == TK_COLON || n->type == TK_NEWLINE || n->type == TK_END) return false;
  // With wide names (one label to a line) a name after it is an operand.
  if (_syntax.wide_names) return true;
  // A prefix may be a register Token (`es`), a mnemonic any name.
  if (find(prefixes(), n) || find(mnemonics(), n)) return false;
  return n->type != TK_NAME || !is_statement_word(n);
}

// org EXPR: the address of the next byte of the section, for the linker.
void parse_org() {
  if (_times_depth > 0) error_expr(curr(), "not allowed after times: %s", curr()->text.c_str());
  scan();
  Tree at(parse_expr());
  if (!linkable(at.get())) error_expr(at.get(), "invalid constant expression");
  bool& seen = _org_seen[_section - RT_SECTION_TEXT];
  if (!seen && names_position(at.get())) error_expr(at.get(), "constant expression expected.");
  seen = true;
  generate(at.get(), 0, false);
  out(RT_ORG, 0, 0, nullptr, 0);
}

// `cpu NAME`, a directive unless a colon, equ or the start of another
// statement follows, which keep `cpu` a label.
bool is_cpu_directive() {
  if (!curr_is_keyword("cpu") || next_is(TK_COLON) || next_is_keyword("equ")) return false;
  return next_is(TK_NUMBER) || (next_is(TK_NAME) && !is_statement_word(_next));
}

// cpu NAME: the processor level of the Encoders from here on.
void parse_cpu() {
  scan();
  bool taken = !_syntax.cpu_names;
  for (const char* const* n = _syntax.cpu_names; n && *n; ++n) taken = taken || curr_is_keyword(*n);
  for (const CpuName* c = _cpu_names; c->name; ++c) {
    if (curr_is_keyword(c->name)) {
      // A name of the back end that the syntax does not know.
      if (!taken) error_expr(curr(), "unknown CPU type or flag '%s'", curr()->text.c_str());
      _cpu_level = c->level;
      scan();
      return;
    }
  }
  error_expr(curr(), "cpu not supported: %s", curr()->text.c_str());
}

// ds N reserves N bytes; ds N, V writes N bytes of V, each as db writes a
// lone operand. A count the linker computes repeats a one-byte reservation
// or V as times does; a count known here must not be negative.
void parse_space() {
  Tree ds(scan_take());
  Tree count(parse_expr());
  if (count->type == TK_NUMBER && count->value < 0)
    error_expr(ds.get(), "times count negative: %i", count->value);
  bool fill = curr_is(TK_COMMA);
  if (!fill && count->type == TK_NUMBER) {
    out_reserve(count.get(), 1);
    return;
  }
  generate(count.get(), 0, false);
  out(RT_REPEAT, 0, 0, nullptr, 0);
  if (!fill) {
    out(RT_RESERVE, 1, 0, nullptr, 0);
  } else {
    scan();
    Token* t = curr();
    bool alone = next_is(TK_NEWLINE) || next_is(TK_END);
    if (_syntax.fill_one_char && alone && t->quoted && t->text.size() != 1) [[unlikely]]
      error_expr(t, "one character expected: '%s'", t->text.c_str());
    if (alone && (t->type == TK_NUMBER || (t->type == TK_STRING && t->text.size() == 1))) {
      uint32_t value = static_cast<uint32_t>(t->value);
      if (_syntax.word_values && (value & 0xff00) == 0xff00) value &= 0xff;
      if (t->type == TK_NUMBER && !t->quoted && (value > 0xff || t->value_hi != 0)) warn_data_bounds(t, 8);
      unsigned char byte = static_cast<unsigned char>(t->type == TK_NUMBER ? t->value : t->text[0]);
      out(RT_DATA, 0, 0, &byte, 1);
      scan();
    } else {
      Tree value(parse_expr());
      generate(value.get(), 0, false);
      out(RT_EMIT_8BIT, 0, 0, nullptr, 0);
    }
  }
  out(RT_END_REPEAT, 0, 0, nullptr, 0);
}

// dd: 32-bit words, little-endian. A number, also one folded from constants
// or a quoted literal, is written as it is; a string gives its bytes as dw
// does; SEG:OFF is a far address, the offset word first; anything else is
// left to the linker, which writes the low 32 bits of its value.
void parse_dwords() {
  scan();
  while (!at_line_end()) {
    if (curr_is(TK_STRING)) {
      out(RT_DATA, 0, 0, curr()->text.data(), curr()->text.size());
      scan();
    } else if (_syntax.plain_strings && curr()->quoted && (next_is(TK_COMMA) || next_is(TK_NEWLINE) || next_is(TK_END))) {
      out_string(curr(), 4);
      scan();
    } else {
      Tree tree(parse_expr());
      if (tree->type == TK_NUMBER) {
        if (int64_t w = expr_value(tree.get()); _syntax.values_64 && (w < -(int64_t{1} << 32) || w >= int64_t{1} << 32))
          warning_expr(tree.get(), "dword data exceeds bounds");
        auto v = static_cast<uint32_t>(tree->value);
        unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        out(RT_DATA, 0, 0, bytes, 4);
      } else if (tree->type == TK_COLON) {
        generate_far_address(tree->right, tree->left, 0);
      } else {
        generate_dword(tree.get(), 0);
        out(RT_EMIT_32BIT, 0, 0, nullptr, 0);
      }
    }
    if (!curr_is(TK_COMMA)) break;
    scan();
  }
}

// Whether the linker can compute a tree: names, numbers, $ and operators,
// but no register, memory operand or far address.
bool linkable(const Token* tree) {
  if (!tree) return true;
  if (tree->type == TK_REGISTER || tree->type == TK_LBRACKET || tree->type == TK_COLON) return false;
  return linkable(tree->left) && linkable(tree->right);
}

void parse_instruction(const OpcodeEntry& row, Token* stmt = nullptr, Token* first = nullptr);

// How the names of a syntax with words for names that may be set again
// were given values: true by those words, false by equ (once).
NameTable<bool> _set_names;

// Whether the current Token gives the name before it a value it may be
// given again (SET, DEFL, `=` ...).
bool at_set_word() {
  const char* const* words = _syntax.set_words;
  if (!words) return false;
  if (curr_is(TK_EQ)) return curr()->text.size() == 1;
  if (!curr_is(TK_NAME)) return false;
  for (; *words; ++words)
    if (curr_is_keyword(*words)) return true;
  return false;
}

// NAME equ EXPR, or NAME SET EXPR in a syntax with such words (set: a name
// that may be set again; there an equ name is given its value once).
void assign_value(const Token* name, Tree value, bool set);

void parse_assignment(const Token* name, bool set) {
  scan();
  assign_value(name, Tree(parse_expr()), set);
}

void assign_value(const Token* name, Tree value, bool set) {
  if (value->type != TK_NUMBER && !linkable(value.get())) error_expr(value.get(), "invalid constant expression");
  bool fresh;
  bool label = _defined.insert(name->text, false, &fresh);
  if (!fresh && label) error_expr(name, "label already defined: %s", name->text.c_str());
  if (_syntax.set_words) {
    bool& by_set = _set_names.insert(name->text, set, &fresh);
    if (!fresh && by_set != set) error_expr(name, "label already defined: %s", name->text.c_str());
  }
  bool linked = value->type != TK_NUMBER;
  std::string symbol = consts_assign(name, name->text, linked, linked ? 0 : expr_value(value.get()));
  if (_syntax.set_words && !set && symbol != std::string_view(name->text))
    error_expr(name, "label already defined: %s", name->text.c_str());
  if (linked) {
    // Labels, $ or names defined later: the linker computes the value.
    generate(value.get(), 0, false);
    out_name(RT_SET_CONST, 0, symbol);
    return;
  }
  consts_set(name->text, expr_value(value.get()));
  out_constant(symbol.c_str(), symbol.size(), value->value);
}

// A label or an equ constant; returns true when the rest of the line was
// parsed (and checked) by a nested call.
bool parse_label() {
  preproc_check_link_branch();
  // Set before the scan moves on: a local label read next belongs to it.
  // With wide names a `..` name opens no scope, nor (below) an equ name.
  bool wide = _syntax.wide_names;
  if (wide && _line_labels.labels > 0) [[unlikely]]
    error_expr(curr(), "instruction expected: %s", curr()->text.c_str());
  TokenText scope;
  bool had_scope = _has_current_label;
  if (wide) scope = _current_label;
  if (curr()->type == TK_NAME && !(wide && curr()->text[0] == '.')) {
    _current_label = curr()->text;
    _has_current_label = true;
  }
  Tree name(scan_take());
  bool colon = curr_is(TK_COLON);
  if (colon) scan();
  if (curr_is_keyword("equ")) {
    if (wide) {
      _current_label = scope;
      _has_current_label = had_scope;
    }
    parse_assignment(name.get(), false);
    return false;
  }
  // A mnemonic that is also such a word (the Z80's SET) is the instruction
  // when a second operand follows.
  Tree set_stmt, first;
  const OpcodeEntry* set_row = nullptr;
  if (at_set_word()) {
    if (!(set_row = find(mnemonics(), curr()))) {
      parse_assignment(name.get(), true);
      return false;
    }
    set_stmt.reset(scan_take());
    first.reset(parse_expr());
    if (!curr_is(TK_COMMA)) {
      assign_value(name.get(), std::move(first), true);
      return false;
    }
  }
  parse_define_label(name.get());
  ++_line_labels.labels;
  if (!colon && !_syntax.column_labels) {
    // Upper-case instruction words are labels; say so where it is likely a
    // mistake, once per name.
    if (name->type == TK_NAME && spells_instruction_word(name->text)) {
      bool first;
      _spelling_warned.insert(name->text, true, &first);
      if (first) warning_expr(name.get(), "label spelled like an instruction: %s", name->text.c_str());
    } else if (at_line_end() && name->line == _line_start.line && name->column == _line_start.column &&
               name->file_name == _line_start.file_name) {
      warning_expr(name.get(), "label alone on a line without a colon: %s", name->text.c_str());
    }
    if (++_line_labels.colonless == 2) _line_labels.second.reset(clone_expr(name.get()));
  }
  if (set_row) {
    parse_instruction(*set_row, set_stmt.release(), first.release());
    return false;
  }
  parse_line();
  return true;
}

// Directives and labels; returns true when the end check is already done.
bool parse_directive() {
  if (_syntax.directive && _syntax.directive()) return false;
  // The first letters of the directive words below: a label that begins
  // with none of them (most) is known at once.
  switch (curr()->text.empty() ? 0 : curr()->text[0] | 0x20) {
    case 'c':
    case 'd':
    case 'g':
    case 'e':
    case 's':
    case 'r':
    case 'o':
    case 't': break;
    default: return parse_label();
  }
  if (is_cpu_directive()) parse_cpu();
  else if (curr_is_keyword("db")) parse_data(false);
  else if (curr_is_keyword("dw")) parse_data(true);
  else if (curr_is_keyword("global")) parse_name_operand(true);
  else if (curr_is_keyword("extern")) parse_name_operand(false);
  else if (curr_is_keyword("section")) parse_section();
  else if (curr_is_keyword("resb") || (curr_is_keyword("rb") && !_syntax.own_lines_off)) parse_reserve(1);
  else if (curr_is_keyword("resw") || (curr_is_keyword("rw") && !_syntax.own_lines_off)) parse_reserve(2);
  else if (curr_is_keyword("times")) parse_times();
  else if (new_directive_is("org")) parse_org();
  else if (new_directive_is("dd")) parse_dwords();
  else if (new_directive_is("resd") || (new_directive_is("rd") && !_syntax.own_lines_off)) parse_reserve(4);
  else if (new_directive_is("ds") && !_syntax.own_lines_off) parse_space();
  else return parse_label();
  return false;
}

// Whether the Token may be one of the size and distance keywords below.
bool may_be_size_keyword(const Token* t) {
  if (t->type != TK_NAME || t->text.empty()) return false;
  switch (t->text[0] | 0x20) {
    case 'b':
    case 'w':
    case 'd':
    case 'q':
    case 's':
    case 'n':
    case 'f': return true;
    default: return false;
  }
}

// Whether the Token is a size word, which in the brackets stands before
// the address (`[word bp-60h]`); any other name there is the address's own.
bool is_bracket_size_word(const Token* t) {
  static constexpr const char* words[] = {"byte", "word", "dword", "qword", "tword", "oword", "yword", "zword"};
  if (t->type != TK_NAME) return false;
  for (const char* w : words)
    if (keyword_equal(t->text, w)) return true;
  return false;
}

// A statement word of the syntax that the kit does not read stops. The
// words, in lower case, are indexed when first asked for.
void refuse_foreign_word(const Token* t) {
  static NameTable<bool>* words = nullptr;
  if (!words) {
    words = new NameTable<bool>;
    bool fresh;
    for (const char* const* w = _syntax.foreign_words; *w; ++w) words->insert(*w, true, &fresh);
  }
  constexpr size_t LONGEST = 16;
  if (t->text.size() > LONGEST) return;
  char lower[LONGEST];
  for (size_t i = 0; i < t->text.size(); ++i) {
    char c = t->text[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  if (words->find(std::string_view(lower, t->text.size())))
    error_expr(t, "instruction not supported: %s", t->text.c_str());
}

// Prefixes of the line kept for a syntax that writes them in a fixed order
// (prefix_slot): the byte of each slot, 0 for none.
constexpr int PREFIX_SLOTS = 4;
int _prefix_bytes[PREFIX_SLOTS] = {};
bool _prefixes_kept = false;

void prefix_keep_byte(const Token* at, int byte) {
  int slot = _syntax.prefix_slot(byte);
  if (slot < 0 || slot >= PREFIX_SLOTS) error_expr(at, "prefix unknown: %s", at->text.c_str());
  if (_prefix_bytes[slot] != 0) {
    if (slot == PREFIX_SLOTS - 2) error_expr(at, "instruction has conflicting segment overrides");
    error_expr(at, "instruction has conflicting prefixes");
  }
  _prefix_bytes[slot] = byte;
  _prefixes_kept = true;
}

void prefix_keep(const Token* at, const OpcodeEntry& row) { prefix_keep_byte(at, row.p1); }

void prefix_flush() {
  if (!_prefixes_kept) return;
  for (int& byte : _prefix_bytes) {
    if (byte != 0) out_byte(byte);
    byte = 0;
  }
  _prefixes_kept = false;
}

// `[es:di]`: a register that is also a prefix, and a colon, at the start of
// a bracket are that prefix; the bracket keeps the address after the colon.
// A colon anywhere else in a bracket stays and is refused by the Encoder.
void bracket_segment(Token* op) {
  if (!op || op->type != TK_LBRACKET) return;
  // The colon binds its neighbours only: it stands on the path of left
  // children from the bracket's top, whatever follows the address.
  Token** slot = &op->right;
  while (*slot && (*slot)->type != TK_COLON && (*slot)->left) slot = &(*slot)->left;
  Token* colon = *slot;
  if (!colon || colon->type != TK_COLON) return;
  const Token* seg = colon->left;
  const OpcodeEntry* row = seg && seg->type == TK_REGISTER ? find(prefixes(), seg) : nullptr;
  if (!row || !colon->right) error_expr(colon, "invalid segment override");
  prefix_keep_byte(seg, row->p1);
  *slot = colon->right;
  colon->right = nullptr;
  free_expr(colon);
}

bool holds_register(const Token* tree) {
  return tree && (tree->type == TK_REGISTER || holds_register(tree->left) || holds_register(tree->right));
}

// `[byte bx+5]`, `[word bp-60h]`: a bracket whose displacement has the
// size of the keyword inside it, kept in the bracket's value (1 or 2).
Token* parse_sized_bracket() {
  Tree bracket(scan_take());
  if (curr_is_keyword("byte")) bracket->value = 1;
  else if (curr_is_keyword("word")) bracket->value = 2;
  else error_expr(curr(), "invalid size specification in effective address");
  scan();
  bracket->right = parse_expr();
  if (!curr_is(TK_RBRACKET))
    error_expr(curr(), "']' expected [Token: '%s'(#%i)]", curr()->text.c_str(), curr()->type);
  scan();
  // nasm writes an absolute address whole whatever the keyword, also where
  // an accumulator form would be shorter: refused rather than guessed.
  if (bracket->value == 1 && !holds_register(bracket->right))
    error_expr(bracket.get(), "displacement size ignored on absolute address");
  return bracket.release();
}

// The keywords written before single operands, as nasm reads them: on a
// register, a memory operand or a jump target they are the statement's
// size or distance; on an immediate they are the operation's size where
// no other operand says it, and ask for the sign-extended byte (`byte`
// beside a word operand) or the word (`strict word`).
void apply_operand_sizes(Token* stmt, int count, Token** ops, bool Token::* const* kw, const bool* strict) {
  for (int i = 0; i < count; ++i) {
    if (!kw[i]) continue;
    bool distance = kw[i] == &Token::short_kw || kw[i] == &Token::near_kw || kw[i] == &Token::far_kw;
    bool value = !distance && ops[i]->type != TK_LBRACKET && ops[i]->type != TK_REGISTER;
    bool sized_elsewhere = false;
    for (int j = 0; j < count; ++j)
      if (j != i && (kw[j] || ops[j]->type == TK_REGISTER)) sized_elsewhere = true;
    if (!value || !sized_elsewhere) stmt->*kw[i] = true;
    if (!value) continue;
    if (kw[i] == &Token::byte_kw && sized_elsewhere) _immediate_size = IMMEDIATE_BYTE;
    else if (strict[i] && kw[i] == &Token::word_kw) _immediate_size = IMMEDIATE_STRICT_WORD;
  }
}

// The instruction of the row at the current Token; or, when stmt is given,
// the statement Token already read, and its first operand (taken over).
void parse_instruction(const OpcodeEntry& row, Token* stmt_token, Token* first) {
  static constexpr struct {
    const char* word;
    bool Token::*flag;
  } keywords[] = {
      {"byte", &Token::byte_kw},   {"word", &Token::word_kw},   {"dword", &Token::dword_kw},
      {"qword", &Token::qword_kw}, {"short", &Token::short_kw}, {"near", &Token::near_kw},
      {"far", &Token::far_kw},
  };
  // The operand list frees whatever trees it holds when the statement ends.
  struct OperandList {
    Token* items[MAX_OPERANDS] = {};
    int count = 0;
    ~OperandList() {
      for (int i = 0; i < count; ++i) free_expr(items[i]);
    }
  } list;
  // `daa: db 0d7h` would otherwise stop at the colon as a missing operand.
  if (!stmt_token && next_is(TK_COLON)) error_expr(curr(), "a mnemonic is not a label: %s", curr()->text.c_str());
  Tree stmt(stmt_token ? stmt_token : scan_take());
  Token** ops = list.items;
  int& count = list.count;
  // Per operand, for a syntax whose keywords stand before each operand: the
  // keyword's flag and whether `strict` came before it.
  bool Token::*operand_kw[MAX_OPERANDS] = {};
  bool operand_strict[MAX_OPERANDS] = {};
  if (first) {
    ops[count++] = first;
    scan();  // the comma after it
  }
  while (!at_line_end()) {
    if (count == MAX_OPERANDS) error_expr(curr(), "too many operands.");
    bool strict = _syntax.operand_sizes && curr_is(TK_NAME) && curr_is_keyword("strict");
    if (strict) scan();
    // Only a name can be one of the keywords, and only one that begins with
    // a letter of theirs: registers, numbers and most labels go on at once.
    for (const auto& k : keywords) {
      if (!may_be_size_keyword(curr())) break;
      if (curr_is_keyword(k.word)) {
        if (_syntax.operand_sizes) operand_kw[count] = k.flag;
        else stmt.get()->*k.flag = true;
        scan();
        break;
      }
    }
    if (strict && !operand_kw[count]) error_expr(curr(), "size keyword expected after strict");
    operand_strict[count] = strict;
    if (_syntax.operand_sizes && curr_is(TK_LBRACKET) && _next && is_bracket_size_word(_next))
      ops[count++] = parse_sized_bracket();
    else
      ops[count++] = parse_expr();
    if (!curr_is(TK_COMMA)) break;
    scan();
  }
  if (_syntax.operand_sizes) apply_operand_sizes(stmt.get(), count, ops, operand_kw, operand_strict);
  if (_syntax.prefix_slot) {
    for (int i = 0; i < count; ++i) bracket_segment(ops[i]);
    prefix_flush();
  }
  row.encoder(stmt.get(), row, count, ops);
  if (_immediate_size == IMMEDIATE_BYTE) {
    _immediate_size = 0;
    error_expr(stmt.get(), "mismatch in operand sizes");
  }
  _immediate_size = 0;
}

}  // namespace

bool is_prefix(const Token* token) { return find(prefixes(), token) != nullptr; }

const OpcodeEntry& parse_prefix(const Token* token) {
  const OpcodeEntry* row = find(prefixes(), token);
  if (!row) error_expr(token, "prefix unknown: %s", token->text.c_str());
  return *row;
}

bool is_mnemonic(const Token* token) { return find(mnemonics(), token) != nullptr; }

const OpcodeEntry& parse_mnemonic(const Token* token) {
  const OpcodeEntry* row = find(mnemonics(), token);
  if (!row) error_expr(token, "mnemonic unknown: %s", token->text.c_str());
  return *row;
}

void parse_line() {
  if (++_statement_depth > STATEMENT_DEPTH_MAX) error_expr(curr(), "statement nesting too deep.");
  bool line_start = _statement_depth == 1;
  if ((_syntax.line && _syntax.line(line_start)) || (_syntax.statement && _syntax.statement(line_start)) ||
      (preproc_may_start(curr()) && !_syntax.own_lines_off && preproc_statement(line_start))) {
    ++_line_labels.statements;
    --_statement_depth;
    return;
  }
  if (_syntax.foreign_words && curr_is(TK_NAME) && !next_is(TK_COLON) && !next_is_keyword("equ"))
    refuse_foreign_word(curr());
  while (const OpcodeEntry* row = find(prefixes(), curr())) {
    ++_line_labels.statements;
    Tree copy(scan_take());
    if (_syntax.prefix_slot) prefix_keep(copy.get(), *row);
    else row->encoder(copy.get(), *row, 0, nullptr);
  }
  bool done = false;
  if (!at_line_end()) ++_line_labels.statements;
  const OpcodeEntry* row = find(mnemonics(), curr());
  // With wide names a mnemonic before a colon is a label of that name.
  if (row && _syntax.wide_names && next_is(TK_COLON)) [[unlikely]] {
    row = nullptr;
    if (curr()->folded) scan_unfold(curr());
  }
  if (row) parse_instruction(*row);
  else if (_syntax.prefix_slot && _prefixes_kept && !at_line_end()) error_expr(curr(), "instruction expected after prefix");
  else if (curr_is(TK_NAME) || curr_is(TK_LOCAL_LABEL)) done = parse_directive();
  if (_syntax.prefix_slot) prefix_flush();
  if (!done) {
    Token* t = curr();
    if (t->type == TK_RBRACKET && _syntax_bracket) {
      // The end of a directive in brackets (`[section .data]`).
      _syntax_bracket = false;
      scan();
      t = curr();
    }
    if (t->type == TK_NAME)
      error_expr(t, "mnemonic expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
    if (t->type != TK_NEWLINE && t->type != TK_END)
      error_expr(t, "new line expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
  }
  --_statement_depth;
}

void parse_define_label(const Token* name) {
  bool fresh;
  _defined.insert(name->text, true, &fresh);
  if (!fresh) error_expr(name, "label already defined: %s", name->text.c_str());
  out_name(RT_LABEL, 0, name->text);
}

bool parse_label_statement() { return parse_label(); }

void parse_org_statement() { parse_org(); }

void parse_space_statement() { parse_space(); }

void parse_select_section(int type) {
  preproc_check_link_branch();
  _section = type;
  out(_section, 0, 0, nullptr, 0);
}

bool parse_is_instruction_word(const TokenText& text) {
  return find_row(mnemonics(), text) || find_row(prefixes(), text);
}

bool parse_is_defined(const std::string& name) { return _defined.find(name) != nullptr; }

bool parse_is_linkable(const Token* tree) { return linkable(tree); }

void parse(const char* path) {
  _has_current_label = false;
  _current_label = "";
  _statement_depth = 0;
  _statement_label = "";
  _defined.clear();
  _set_names.clear();
  _spelling_warned.clear();
  _line_labels = {};
  _line_start = {};
  _cpu_level = _syntax.cpu_level_start ? _syntax.cpu_level_start : _cpu_names[0].level;
  preproc_reset();
  _section = RT_SECTION_TEXT;
  std::fill(std::begin(_org_seen), std::end(_org_seen), false);
  source_open(path);
  // A label every few dozen bytes at most in a large source: its table is
  // sized for that once rather than rebuilt as it fills.
  std::error_code size_error;
  uintmax_t bytes = std::filesystem::file_size(path, size_error);
  if (!size_error) _defined.reserve(static_cast<size_t>(std::min<uintmax_t>(bytes / 32, 1u << 20)));
  scan();
  scan();
  std::string name = path;
  out_name(RT_FILENAME, 0, name);
  out(_cpu, 0, 0, nullptr, 0);
  if (_syntax.values_64) out(RT_VALUES_64, 0, 0, nullptr, 0);
  out(RT_SECTION_TEXT, 0, 0, nullptr, 0);
  // The syntax's constants, which a definition of the source replaces.
  for (const PresetName* p = _syntax.presets; p && p->name; ++p) consts_set(p->name, p->value);
  if (_syntax.begin) _syntax.begin();
  preproc_apply_defines();
  // Lines of included files and macros say which file they come from.
  const char* file = _source->token_name;
  std::string calls;
  while (!curr_is(TK_END)) {
    while (curr_is(TK_NEWLINE)) scan();
    if (curr()->file_name != file) {
      if (std::strcmp(curr()->file_name, file) != 0) out_name(RT_SOURCE_FILE, 0, curr()->file_name);
      file = curr()->file_name;
      std::string chain = source_call_chain(file);
      if (chain.size() > 255) chain.resize(255);
      if (chain != calls) out_name(RT_MACRO_CALLS, 0, chain);
      calls = std::move(chain);
    }
    out(RT_POSITION, curr()->line, curr()->column, nullptr, 0);
    _line_start = {curr()->file_name, curr()->line, curr()->column};
    if (_syntax.dollar_at_statement) out_mark();
    expr_reset_line();
    _line_labels.statements = _line_labels.labels = _line_labels.colonless = 0;
    parse_line();
    // A line of two or more bare words is most likely instructions in upper
    // case (`PUSH HL`): still labels, with a word.
    if (_line_labels.colonless >= 2 && !_syntax.column_labels && _line_labels.labels == _line_labels.statements)
      warning_expr(_line_labels.second.get(), "several labels on one line: %s", _line_labels.second->text.c_str());
    while (curr_is(TK_NEWLINE)) scan();
  }
  preproc_finish();
  out_name(RT_END_OF_FILE, 0, name);
  scan_reset();
  source_close();
}

}  // namespace krel::as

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

namespace krel::as {

TokenText _current_label;
bool _has_current_label = false;

namespace {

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
    size_t n = std::strlen(row->name);
    if (n <= decltype(index.short_names)::LONGEST) index.short_names.add(row->name, row);
    else index.table.insert(row->name, row, &fresh);
    if (n < Index::SHAPE_LENGTHS) index.shapes[n][static_cast<unsigned char>(row->name[0])] = true;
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
const Index* _prefixes = nullptr;
const Index* _mnemonics = nullptr;

// Out of line, so that the test before it stays small enough to inline.
[[gnu::noinline]] const Index* new_index(const OpcodeEntry* table) { return new Index(make_index(table)); }

const Index& prefixes() {
  if (!_prefixes) _prefixes = new_index(_prefix);
  return *_prefixes;
}

const Index& mnemonics() {
  if (!_mnemonics) _mnemonics = new_index(_opcode);
  return *_mnemonics;
}

bool at_line_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END); }

void out_name(int type, int value, const std::string& name) {
  out(type, value, 0, name.c_str(), name.size());
}

void out_name(int type, int value, const TokenText& name) {
  out_padded(type, value, 0, name.c_str(), name.size());
}

void parse_data(bool words) {
  scan();
  while (!at_line_end()) {
    Token* t = curr();
    // A number alone is written as it is; one that begins an expression
    // (`db 1+2`) is read as the expression.
    bool alone = next_is(TK_COMMA) || next_is(TK_NEWLINE) || next_is(TK_END);
    if (t->type == TK_NUMBER && alone) {
      // A literal is never negative (a minus makes an expression), so the
      // 32 bits of its value count as unsigned.
      uint32_t high = words ? 0xffff : 0xff;
      if (!t->quoted && static_cast<uint32_t>(t->value) > high)
        warning_expr(t, "value does not fit in %i bits: %s", words ? 16 : 8, t->text.c_str());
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
  scan();
  if (!curr_is(TK_NAME)) error_expr(curr(), "name expected.");
  if (exported) out_name(RT_EXPORT, 0, curr()->text);
  scan();
}

void parse_section() {
  scan();
  if (curr_is_keyword("text")) out(RT_SECTION_TEXT, 0, 0, nullptr, 0);
  else if (curr_is_keyword("data")) out(RT_SECTION_DATA, 0, 0, nullptr, 0);
  else if (curr_is_keyword("bss")) out(RT_SECTION_BSS, 0, 0, nullptr, 0);
  else error_expr(curr(), "section name expected.");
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

void parse_times() {
  Tree times(scan_take());
  Tree count(parse_expr());
  // Where the count is known here; the linker judges the others.
  if (count->type == TK_NUMBER && count->value < 0)
    error_expr(times.get(), "times count negative: %i", count->value);
  generate(count.get(), 0, false);
  out(RT_REPEAT, 0, 0, nullptr, 0);
  ++_times_depth;
  parse_line();
  --_times_depth;
  out(RT_END_REPEAT, 0, 0, nullptr, 0);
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
    if (alone && (t->type == TK_NUMBER || (t->type == TK_STRING && t->text.size() == 1))) {
      if (t->type == TK_NUMBER && !t->quoted && static_cast<uint32_t>(t->value) > 0xff)
        warning_expr(t, "value does not fit in %i bits: %s", 8, t->text.c_str());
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
    } else {
      Tree tree(parse_expr());
      if (tree->type == TK_NUMBER) {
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

// A directive word that sources may also use as a name, as they did before
// it was one: not one when `:` or equ follows (`dd: db 1`, `rd equ 2`),
// nothing follows (a label alone), or a statement does (`ds db 1`, `rd nop`).
bool new_directive_is(const char* word) {
  static const char* const statement_words[] = {"db",   "dw",    "global", "extern", "section", "resb", "rb", "resw",
                                                "rw",   "times", "equ",    "dd",     "ds",      "resd", "rd"};
  if (!curr_is_keyword(word) || next_is(TK_COLON) || next_is(TK_NEWLINE) || next_is(TK_END)) return false;
  const Token* n = _next;
  if (find(prefixes(), n) || find(mnemonics(), n)) return false;
  if (n->type != TK_NAME) return true;
  for (const char* w : statement_words)
    if (keyword_equal(n->text, w)) return false;
  return true;
}

// Whether the linker can compute a tree: names, numbers, $ and operators,
// but no register, memory operand or far address.
bool linkable(const Token* tree) {
  if (!tree) return true;
  if (tree->type == TK_REGISTER || tree->type == TK_LBRACKET || tree->type == TK_COLON) return false;
  return linkable(tree->left) && linkable(tree->right);
}

// A label or an equ constant; returns true when the rest of the line was
// parsed (and checked) by a nested call.
bool parse_label() {
  // Set before the scan moves on: a local label read next belongs to it.
  if (curr()->type == TK_NAME) {
    _current_label = curr()->text;
    _has_current_label = true;
  }
  Tree name(scan_take());
  bool colon = curr_is(TK_COLON);
  if (colon) scan();
  if (curr_is_keyword("equ")) {
    scan();
    Tree value(parse_expr());
    if (value->type != TK_NUMBER && !linkable(value.get())) error_expr(value.get(), "invalid constant expression");
    bool fresh;
    bool label = _defined.insert(name->text, false, &fresh);
    if (!fresh && label) error_expr(name.get(), "label already defined: %s", name->text.c_str());
    if (value->type != TK_NUMBER) {
      // Labels, $ or names defined later: the linker computes the value.
      generate(value.get(), 0, false);
      out_name(RT_SET_CONST, 0, name->text);
      return false;
    }
    consts_set(name->text, value->value);
    out_constant(name->text.c_str(), name->text.size(), value->value);
    return false;
  }
  bool fresh;
  _defined.insert(name->text, true, &fresh);
  if (!fresh)
    error_expr(name.get(), "label already defined: %s", name->text.c_str());
  if (!colon && at_line_end() && name->line == _line_start.line && name->column == _line_start.column &&
      name->file_name == _line_start.file_name)
    warning_expr(name.get(), "label alone on a line without a colon: %s", name->text.c_str());
  out_name(RT_LABEL, 0, name->text);
  parse_line();
  return true;
}

// Directives and labels; returns true when the end check is already done.
bool parse_directive() {
  // The first letters of the directive words below: a label that begins
  // with none of them (most) is known at once.
  switch (curr()->text.empty() ? 0 : curr()->text[0] | 0x20) {
    case 'd':
    case 'g':
    case 'e':
    case 's':
    case 'r':
    case 't': break;
    default: return parse_label();
  }
  if (curr_is_keyword("db")) parse_data(false);
  else if (curr_is_keyword("dw")) parse_data(true);
  else if (curr_is_keyword("global")) parse_name_operand(true);
  else if (curr_is_keyword("extern")) parse_name_operand(false);
  else if (curr_is_keyword("section")) parse_section();
  else if (curr_is_keyword("resb") || curr_is_keyword("rb")) parse_reserve(1);
  else if (curr_is_keyword("resw") || curr_is_keyword("rw")) parse_reserve(2);
  else if (curr_is_keyword("times")) parse_times();
  else if (new_directive_is("dd")) parse_dwords();
  else if (new_directive_is("resd") || new_directive_is("rd")) parse_reserve(4);
  else if (new_directive_is("ds")) parse_space();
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

void parse_instruction(const OpcodeEntry& row) {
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
  Tree stmt(scan_take());
  Token** ops = list.items;
  int& count = list.count;
  while (!at_line_end()) {
    // Only a name can be one of the keywords, and only one that begins with
    // a letter of theirs: registers, numbers and most labels go on at once.
    for (const auto& k : keywords) {
      if (!may_be_size_keyword(curr())) break;
      if (curr_is_keyword(k.word)) {
        stmt.get()->*k.flag = true;
        scan();
        break;
      }
    }
    if (count == MAX_OPERANDS) error_expr(curr(), "too many operands.");
    ops[count++] = parse_expr();
    if (!curr_is(TK_COMMA)) break;
    scan();
  }
  row.encoder(stmt.get(), row, count, ops);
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
  if (preproc_may_start(curr()) && preproc_statement(_statement_depth == 1)) {
    --_statement_depth;
    return;
  }
  while (const OpcodeEntry* row = find(prefixes(), curr())) {
    Tree copy(scan_take());
    row->encoder(copy.get(), *row, 0, nullptr);
  }
  bool done = false;
  if (const OpcodeEntry* row = find(mnemonics(), curr())) parse_instruction(*row);
  else if (curr_is(TK_NAME) || curr_is(TK_LOCAL_LABEL)) done = parse_directive();
  if (!done) {
    Token* t = curr();
    if (t->type == TK_NAME)
      error_expr(t, "mnemonic expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
    if (t->type != TK_NEWLINE && t->type != TK_END)
      error_expr(t, "new line expected. [Found: '%s'(#%i)]", t->text.c_str(), t->type);
  }
  --_statement_depth;
}

bool parse_is_defined(const std::string& name) { return _defined.find(name) != nullptr; }

void parse(const char* path) {
  _has_current_label = false;
  _current_label = "";
  _statement_depth = 0;
  _defined.clear();
  _line_start = {};
  preproc_reset();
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
  out(RT_SECTION_TEXT, 0, 0, nullptr, 0);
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
    expr_reset_line();
    parse_line();
    while (curr_is(TK_NEWLINE)) scan();
  }
  preproc_finish();
  out_name(RT_END_OF_FILE, 0, name);
  scan_reset();
  source_close();
}

}  // namespace krel::as

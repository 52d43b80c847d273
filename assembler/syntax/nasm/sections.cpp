// nasm's org, section/segment, align and alignb: the origin of the whole
// program, the sections .text, .data and .bss with nasm's bin alignments,
// and padding counted from the start of the section.
#include "sections.h"
#include <cstdint>
#include <string>
#include <vector>
#include "diag.h"
#include "expr.h"
#include "names.h"
#include "object.h"
#include "parser.h"
#include "preproc.h"
#include "records.h"
#include "scanner.h"
#include "syntax.h"

namespace krel::as {

namespace {

// nasm's default alignment of a section in the bin format.
constexpr int DEFAULT_ALIGN = 4;
// The largest alignment the SECTION ALIGN record carries.
constexpr int32_t ALIGN_MAX = 0x8000;

int _section = RT_SECTION_TEXT;  // the record type of the current section
bool _nobits = false;            // the current section holds no contents
NameTable<bool> _named;          // the named sections so far: nobits or not
bool _origin_set = false;        // an org has been read
uint32_t _origin = 0;

struct Tree {
  Token* t;
  explicit Tree(Token* token) : t(token) {}
  ~Tree() { free_expr(t); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  Token* operator->() const { return t; }
};

// The end of the statement: the line's, or the `]` of a bracket form
// (`[section .data]`), which the parser takes.
bool line_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END) || (_syntax_bracket && curr_is(TK_RBRACKET)); }

// The section name as written: a name that begins with a dot is read as a
// local label, joined to the label before it.
std::string raw_name(const Token* t) {
  std::string text = t->text.str();
  if (t->type == TK_LOCAL_LABEL && _has_current_label) {
    std::string label = _current_label.str();
    if (text.size() > label.size() && text.compare(0, label.size(), label) == 0 && text[label.size()] == '.')
      return text.substr(label.size());
  }
  return text;
}

// A value that nasm must know where it stands: a number here, or nasm's
// message for a name not yet defined.
int32_t critical_value(const Token* tree, const char* message) {
  if (tree->type == TK_NUMBER) return tree->value;
  if (tree->type == TK_NAME && !parse_is_defined(tree->text.str()))
    error_expr(tree, "symbol `%s' not defined before use", tree->text.c_str());
  error_expr(tree, "%s", message);
}

void out_section_align(int32_t align, bool every) {
  out(RT_SECTION_ALIGN, align, every ? 1 : 0, nullptr, 0);
}

// section NAME [ATTRIBUTE...]: .text, .data and .bss are the kit's own;
// any other name is a section of its own, progbits unless nobits says so.
// Attributes: align=N, progbits, nobits, start=ADDR, vstart=ADDR,
// follows=NAME.
void parse_section() {
  preproc_check_link_branch();
  scan();
  if (!curr_is(TK_NAME) && !curr_is(TK_LOCAL_LABEL)) error_expr(curr(), "section name expected.");
  std::string name = raw_name(curr());
  Tree named(clone_expr(curr()));
  int type = name == ".text" ? RT_SECTION_TEXT : name == ".data" ? RT_SECTION_DATA
             : name == ".bss" ? RT_SECTION_BSS : RT_SECTION_NAMED;
  const bool* known = type == RT_SECTION_NAMED ? _named.find(name) : nullptr;
  bool nobits = known ? *known : type == RT_SECTION_BSS;
  bool fixed = type != RT_SECTION_NAMED || known;
  scan();
  int32_t align = 0;
  // start=, vstart= and follows=, for the records after the section's.
  struct Place {
    int kind;  // 0 start, 1 vstart, 2 follows
    uint32_t at;
    std::string name;
  };
  std::vector<Place> places;
  while (!line_end()) {
    if (!curr_is(TK_NAME)) error_expr(curr(), "section attribute not supported: %s", curr()->text.c_str());
    if (curr_is_keyword("progbits") || curr_is_keyword("nobits")) {
      bool asked = curr_is_keyword("nobits");
      if (fixed && asked != nobits)
        error_expr(curr(), "attempt to change section type from %s to %s", nobits ? "nobits" : "progbits",
                   asked ? "nobits" : "progbits");
      nobits = asked;
      for (const Place& p : places)
        if (p.kind == 2 && nobits) error_expr(curr(), "section attribute not supported: follows");
      scan();
      continue;
    }
    bool start = curr_is_keyword("start"), vstart = curr_is_keyword("vstart");
    if ((start || vstart || curr_is_keyword("follows")) && next_is(TK_EQ)) {
      // A section without contents follows one only as nasm's vfollows.
      if (!start && !vstart && nobits) error_expr(curr(), "section attribute not supported: follows");
      places.push_back({start ? 0 : vstart ? 1 : 2, 0, {}});
      Place& p = places.back();
      scan();
      scan();
      if (p.kind == 2) {
        if (!curr_is(TK_NAME) && !curr_is(TK_LOCAL_LABEL)) error_expr(curr(), "section name expected.");
        p.name = raw_name(curr());
        scan();
        continue;
      }
      Tree value(parse_expr1());
      p.at = static_cast<uint32_t>(critical_value(value.t, "section start must be a critical expression"));
      continue;
    }
    if (!curr_is_keyword("align") || !next_is(TK_EQ))
      error_expr(curr(), "section attribute not supported: %s", curr()->text.c_str());
    scan();
    scan();
    Tree value(parse_expr1());
    int32_t a = critical_value(value.t, "argument to `align' is not a power of two");
    if (a <= 0 || (a & (a - 1)) != 0) error_expr(value.t, "argument to `align' is not a power of two");
    if (a > ALIGN_MAX) error_expr(value.t, "section attribute not supported: align=%i", a);
    if (a > align) align = a;
  }
  bool real = align != 0, virt = false;
  for (const Place& p : places) (p.kind == 1 ? virt : real) = true;
  if (nobits && real && virt) error_expr(named.t, "cannot mix real and virtual attributes in nobits section (%s)", name.c_str());
  _section = type;
  _nobits = nobits;
  if (type == RT_SECTION_NAMED) {
    bool fresh;
    _named.insert(name, nobits, &fresh);
    out(type, nobits ? 1 : 0, 0, name.data(), name.size());
  } else {
    out(type, 0, 0, nullptr, 0);
  }
  if (align) out_section_align(align, false);
  for (const Place& p : places) {
    if (p.kind == 2) out(RT_SECTION_FOLLOWS, 0, 0, p.name.data(), p.name.size());
    else out(p.kind == 0 ? RT_SECTION_START : RT_SECTION_VSTART, static_cast<int>(p.at & 0xffff),
             static_cast<int>(p.at >> 16), nullptr, 0);
  }
}

// org EXPR: the origin of the whole program wherever it stands; the same
// value again is nothing.
void parse_org() {
  if (_times_depth > 0) error_expr(curr(), "not allowed after times: %s", curr()->text.c_str());
  scan();
  Tree at(parse_expr());
  auto value = static_cast<uint32_t>(critical_value(at.t, "org value must be a critical expression"));
  if (_origin_set) {
    if (value != _origin) error_expr(at.t, "program origin redefined");
    return;
  }
  _origin_set = true;
  _origin = value;
  out(RT_ORIGIN, static_cast<int>(value & 0xffff), static_cast<int>(value >> 16), nullptr, 0);
}

// align N[, STATEMENT] and alignb N[, STATEMENT]: STATEMENT (nop, or in a
// section without contents and for alignb a reserved byte) repeated up to
// the next multiple of N from the start of the section, whose alignment
// rises to N.
void parse_align(bool reserve) {
  if (_times_depth > 0) error_expr(curr(), "not allowed after times: %s", curr()->text.c_str());
  scan();
  Tree n(parse_expr());
  int32_t a = critical_value(n.t, "non-constant argument supplied to TIMES");
  if (a <= 0 || (a & (a - 1)) != 0) error_expr(n.t, "segment alignment `%i' is not power of two", a);
  if (a > ALIGN_MAX) error_expr(n.t, "alignment not supported: %i", a);
  out_section_align(a, false);
  // (N - ($ - $$) % N) % N
  out_push_value(a);
  out(RT_PUSH_CURRENT_POSITION, 0, 0, nullptr, 0);
  out(RT_PUSH_SECTION_START, 0, 0, nullptr, 0);
  out(RT_SUB, 0, 0, nullptr, 0);
  out_push_value(a);
  out(RT_MOD, 0, 0, nullptr, 0);
  out(RT_SUB, 0, 0, nullptr, 0);
  out_push_value(a);
  out(RT_MOD, 0, 0, nullptr, 0);
  out(RT_REPEAT, 0, 0, nullptr, 0);
  if (curr_is(TK_COMMA)) {
    scan();
    ++_times_depth;
    parse_line();
    --_times_depth;
  } else if (reserve || _nobits) {
    out(RT_RESERVE, 1, 0, nullptr, 0);
  } else {
    unsigned char nop = 0x90;
    out(RT_DATA, 0, 0, &nop, 1);
  }
  out(RT_END_REPEAT, 0, 0, nullptr, 0);
}

}  // namespace

bool nasm_sections_directive() {
  if (next_is(TK_COLON)) return false;
  if (curr_is_keyword("section") || curr_is_keyword("segment")) parse_section();
  else if (curr_is_keyword("org")) parse_org();
  else if (curr_is_keyword("align")) parse_align(false);
  else if (curr_is_keyword("alignb")) parse_align(true);
  else return false;
  return true;
}

void nasm_sections_begin() {
  _section = RT_SECTION_TEXT;
  _nobits = false;
  _named.clear();
  _origin_set = false;
  _origin = 0;
  out_section_align(DEFAULT_ALIGN, true);
}

}  // namespace krel::as

// Record interpreter and expression stack. All arithmetic is done on uint32_t
// so that every operator wraps like the 32-bit machine it models.
#include "interp.h"
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include "choices.h"
#include "diag.h"
#include "image.h"
#include "listing.h"
#include "objects.h"
#include "records.h"
#include "sections.h"
#include "symbols.h"

namespace krel::link {

int32_t _stack[STACK_SIZE];
// Beside each value: how many addresses (labels, the current position) it
// holds, those subtracted counted negative. 0 for a plain number or the
// distance of two addresses; an encoding selection keeps the full width for
// any other.
static int32_t _stack_tag[STACK_SIZE];
int _stack_pointer = STACK_SIZE;
Section* _curr_section = nullptr;
int _fill = 0;
int64_t _records_interpreted = 0;
int64_t _records_linked = 0;
int64_t _records_link_limit = RECORDS_PER_LINK_MAX;
std::vector<uint8_t>* _capture_data = nullptr;
bool _capture_full = false;
bool _capture_bss_written = false;

void stack_reset() { _stack_pointer = STACK_SIZE; }

void stack_push(int32_t value) {
  _stack_pointer--;
  if (_stack_pointer < 0) {
    _stack_pointer = 0;
    process_error("expression stack overflow. [PUSH]");
  }
  if (_stack_pointer >= STACK_SIZE) process_error("expression stack underflow. [PUSH]");
  _stack[_stack_pointer] = value;
  _stack_tag[_stack_pointer] = 0;
}

// The tag of a symbol not yet defined: sums and differences count such
// symbols apart from addresses (in the bits from 16 up), so that the
// difference of two of them is known, as in nasm's first pass.
inline constexpr int32_t TAG_UNKNOWN = 1 << 16;

static int32_t top_tag() {
  return _stack_pointer >= 0 && _stack_pointer < STACK_SIZE ? _stack_tag[_stack_pointer] : 0;
}

static void set_top_tag(int32_t tag) {
  if (_stack_pointer >= 0 && _stack_pointer < STACK_SIZE) _stack_tag[_stack_pointer] = tag;
}

// The count of symbols not yet defined that a tag holds.
static int32_t tag_unknowns(int32_t tag) {
  return static_cast<int32_t>((static_cast<int64_t>(tag) + TAG_UNKNOWN / 2) >> 16);
}

// The address count of a two-operand result: sums and differences count,
// any other operator on an address gives something that is no number, and
// on a symbol not yet defined something not yet known.
static int32_t combine_tags(int type, int32_t a, int32_t b) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  if (type == RT_ADD) return static_cast<int32_t>(ua + ub);
  if (type == RT_SUB) return static_cast<int32_t>(ua - ub);
  if (tag_unknowns(a) != 0 || tag_unknowns(b) != 0) return TAG_UNKNOWN;
  return (a | b) != 0 ? 1 : 0;
}

// In a module of nasm's values an address's tag names its section as nasm
// does: beside the count of addresses (its low four bits) a mark of the
// section, a bit of its own for each of the first eleven, so that a
// difference of two labels of one section is a number and of two sections
// stays an address. The marks stay below the bits of unknown names.
inline constexpr int SECTION_MARKS = 11;

static int32_t section_tag(int id) {
  int i = id - SECTION_TEXT_ID;
  return i >= 0 && i < SECTION_MARKS ? 1 + (1 << (4 + i)) : 1;
}

// Whether nasm takes a value of this tag in a field of the current section:
// a number, one address, or either less an address of the current section
// (nasm's self-relative value, as a jump's distance is).
static bool nasm_relocatable(int32_t tag) {
  if (tag == 0) return true;
  int32_t own = section_tag(_curr_section->id);
  if (tag == -own) return true;
  for (int id = SECTION_TEXT_ID; section_of_id(id); id++) {
    int32_t t = section_tag(id);
    if (tag == t || (id != _curr_section->id && tag == t - own)) return true;
  }
  return false;
}

// The tags of names that an expression of a module of nasm's values gave an
// address (an equ of a label, or of labels of two sections).
static std::unordered_map<const Symbol*, int32_t> _const_tags;

void interp_clear() { _const_tags.clear(); }

// The tag of a name pushed in a module of nasm's values.
static int32_t wide_tag(const Symbol* sym) {
  if (sym->offset) {
    // Past the marks a difference of two sections' labels would pass for a
    // number: refused rather than written otherwise than nasm writes it.
    if (sym->section - SECTION_TEXT_ID >= SECTION_MARKS) {
      const char* name = section_of_id(sym->section)->name;
      process_error("label of a section beyond the first %i in a value: %s", SECTION_MARKS,
                    name[0] == '/' ? name + 1 : name);
    }
    return section_tag(sym->section);
  }
  if (_const_tags.empty()) return 0;
  auto it = _const_tags.find(sym);
  return it == _const_tags.end() ? 0 : it->second;
}

static void nasm_field(int32_t tag, const char* message) {
  if (!nasm_relocatable(tag)) process_error("%s", message);
}

int32_t stack_pop() {
  if (_stack_pointer >= STACK_SIZE) process_error("expression stack underflow. [POP]");
  if (_stack_pointer < 0) process_error("expression stack overflow. [POP]");
  return _stack[_stack_pointer++];
}

static int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

// The two-operand operators; b is the operand pushed last.
static int32_t binary(int type, int32_t a, int32_t b, int pass) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (type) {
    case RT_ADD: return wrap(ua + ub);
    case RT_SUB: return wrap(ua - ub);
    case RT_MUL: return wrap(ua * ub);
    case RT_DIV:
    case RT_MOD:
      if (b == 0) {
        // Names may still read 0 before the output pass; only then it is final.
        if (pass == PASS_OUTPUT) process_error("division by zero.");
        return 0;
      }
      if (a == INT32_MIN && b == -1) return type == RT_DIV ? a : 0;
      return type == RT_DIV ? a / b : a % b;
    case RT_SHL: return wrap(ua << (ub & 31));
    case RT_SHR: {
      unsigned n = ub & 31;
      // Arithmetic shift without shifting a negative number.
      return a < 0 ? wrap(~(~ua >> n)) : wrap(ua >> n);
    }
    case RT_AND: return wrap(ua & ub);
    case RT_OR: return wrap(ua | ub);
    default: return wrap(ua ^ ub);  // RT_XOR
  }
}

// nasm's 64-bit arithmetic on values kept in 32 bits: the operands read as
// signed, the result must fit 32 bits again in the output pass (then every
// later step sees the value nasm sees).
static int32_t binary64(int type, int32_t a32, int32_t b32, int pass) {
  int64_t a = a32, b = b32;
  uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  int64_t r;
  switch (type) {
    case RT_ADD: r = a + b; break;
    case RT_SUB: r = a - b; break;
    case RT_MUL: r = a * b; break;  // |a|, |b| <= 2^31: no overflow
    case RT_DIV: case RT_MOD: case RT_UDIV_64: case RT_UMOD_64:
      // Names may still read 0 before the output pass; only then it is final.
      if (b == 0) {
        if (pass == PASS_OUTPUT) process_error("division by zero");
        return 0;
      }
      if (type == RT_DIV) r = a / b;
      else if (type == RT_MOD) r = a % b;
      else r = static_cast<int64_t>(type == RT_UDIV_64 ? ua / ub : ua % ub);
      break;
    case RT_SHL: r = static_cast<int64_t>(ua << (ub & 63)); break;
    case RT_SHR: r = a < 0 ? static_cast<int64_t>(~(~ua >> (ub & 63))) : static_cast<int64_t>(ua >> (ub & 63)); break;
    case RT_LSHR_64: r = static_cast<int64_t>(ua >> (ub & 63)); break;
    case RT_AND: r = a & b; break;
    case RT_OR: r = a | b; break;
    default: r = a ^ b; break;  // RT_XOR
  }
  // Names may still read other values before the output pass.
  if ((r < INT32_MIN || r > INT32_MAX) && pass == PASS_OUTPUT) process_error("link-time value exceeds 32 bits: %lli", static_cast<long long>(r));
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

// nasm's refusal of an operator other than + and - on an address (a label,
// $), which only the difference of two addresses escapes; judged in the
// output pass, when names are final.
[[noreturn]] static void scalar_only(int type) {
  switch (type) {
    case RT_DIV: case RT_MOD: case RT_UDIV_64: case RT_UMOD_64:
      process_error("division operator may only be applied to scalar values");
    case RT_SHL: case RT_SHR: case RT_LSHR_64: process_error("shift operator may only be applied to scalar values");
    case RT_AND: process_error("`&' operator may only be applied to scalar values");
    case RT_OR: process_error("`|' operator may only be applied to scalar values");
    case RT_XOR: process_error("`^' operator may only be applied to scalar values");
    default: process_error("comparison operands differ by a non-scalar");
  }
}

namespace {

// The state of one call of process_obj.
struct Run {
  int pass;
  int target_id;
  ObjectFile* obj;
  const Module* mod;
  size_t next;  // index of the record to read next
  size_t end;   // number of records of the module
  bool reloc_pending = false;
  bool wide = false;  // after VALUES 64: nasm's 64-bit values
  struct Repeat {
    int32_t count;  // repetitions left, the running one included
    int32_t total;  // repetitions in all
    size_t next;    // just after the REPEAT record
  };
  Repeat repeats[REPEAT_DEPTH_MAX];
  int depth = 0;
  Choices* choices = nullptr;  // this module's selections, found on first use
  int64_t selects = 0;         // selections met so far in this reading
  int select_depth = 0;        // selections whose chosen group is being read
  Section* text;
  Section* data;
  Section* bss;
  bool nobits_target;  // the target holds no contents: nothing is written
  // After PHASE: the section whose labels and `$` count from its address,
  // what they add to the real position, and the tag that adds to its own.
  Section* phase = nullptr;
  int32_t phase_delta = 0;
  int32_t phase_tag = 0;
  int64_t budget;  // records this reading may interpret
  int64_t left;    // of them, not yet interpreted
};

}  // namespace

static bool emitting(const Run& run) {
  return run.pass == PASS_OUTPUT && _curr_section->id == run.target_id;
}

static void advance(int64_t count) {
  _curr_section->position += count;
  _curr_section->size += count;
}

// How often the bytes being written are repeated by the open REPEAT blocks,
// or 0 after their first round (the listing shows a repeated line once).
static int64_t listed_times(const Run& run) {
  int64_t times = 1;
  for (int i = 0; i < run.depth; i++) {
    const Run::Repeat& r = run.repeats[i];
    if (r.count != r.total) return 0;
    times = times > (int64_t{1} << 40) ? times : times * r.total;
  }
  return times;
}

// Bytes that the data target will write, met while reading for another.
static void capture(const uint8_t* bytes, int count) {
  if (_curr_section->id == SECTION_BSS_ID) _capture_bss_written = true;
  if (_curr_section->id != SECTION_DATA_ID || _capture_full) return;
  auto n = static_cast<size_t>(count);
  if (_capture_data->size() + n > static_cast<size_t>(IMAGE_LIMIT)) {
    _capture_full = true;
    return;
  }
  if (bytes) _capture_data->insert(_capture_data->end(), bytes, bytes + n);
  else _capture_data->resize(_capture_data->size() + n, static_cast<uint8_t>(_fill));
}

// DATA and EMIT in the output pass: written to the target only; never to bss.
static void emit_output(const Run& run, const uint8_t* bytes, int count) {
  if (emitting(run)) {
    if (run.nobits_target) process_error("invalid bss content.");
    out(bytes, count);
    if (_listing)
      if (int64_t times = listed_times(run))
        lst_bytes(_filename, _line, _curr_section->position, bytes, count, times);
  } else if (_capture_data && run.pass == PASS_OUTPUT) {
    capture(bytes ? bytes : reinterpret_cast<const uint8_t*>(""), count);
  }
}

// DATA and EMIT: the bytes count in every pass; the passes before the output
// pass only count them.
static inline void emit_bytes(const Run& run, const uint8_t* bytes, int count) {
  if (run.pass == PASS_OUTPUT) emit_output(run, bytes, count);
  advance(count);
}

// The file named by the last SOURCE FILE record, where messages point.
static std::string _source_file;

static void set_source_file(const Run& run, const Rec& rec) {
  // A record without data names no file (and has no bytes to point at).
  const char* text = rec.length ? reinterpret_cast<const char*>(run.mod->data(rec)) : "";
  _source_file.assign(text, strnlen(text, rec.length));
  _filename = _source_file.c_str();
}

// The text of the last MACRO CALLS record, which messages add.
static std::string _macro_calls;

static void set_macro_calls(const Run& run, const Rec& rec) {
  const char* text = rec.length ? reinterpret_cast<const char*>(run.mod->data(rec)) : "";
  _macro_calls.assign(text, strnlen(text, rec.length));
  _calls = _macro_calls.c_str();
}

// The records the reading may still interpret within both bounds; the
// counters of the target and the link learn of them when the reading ends.
static void begin_counting(Run& run) {
  int64_t target_left = RECORDS_PER_TARGET_MAX - _records_interpreted;
  int64_t link_left = _records_link_limit - _records_linked;
  run.budget = run.left = target_left < link_left ? target_left : link_left;
}

static void end_counting(const Run& run) {
  int64_t used = run.budget - run.left;
  _records_interpreted += used;
  _records_linked += used;
}

static void count_record(Run& run) {
  if (--run.left < 0) {
    end_counting(run);
    process_error("too many records to interpret, repeat counts too large.");
  }
}

// Records a skipped block still follows, so that messages after it name
// the right line: positions, source files and macro calls.
static void follow_position(Run& run, const Rec& rec) {
  if (rec.type == RT_POSITION) {
    _line = rec.value16s();
    _column = run.mod->extra(rec);
  } else if (rec.type == RT_SOURCE_FILE) {
    set_source_file(run, rec);
  } else if (rec.type == RT_MACRO_CALLS) {
    set_macro_calls(run, rec);
  }
}

// A REPEAT whose count is 0 (or, before the output pass, less): skip its
// body up to the matching END REPEAT, without interpreting it.
static void skip_repeat_body(Run& run) {
  int nested = 0;
  while (run.next < run.end) {
    const Rec& rec = run.mod->recs[run.next++];
    count_record(run);
    if (rec.type == RT_REPEAT) {
      nested++;
    } else if (rec.type == RT_END_REPEAT) {
      if (nested == 0) return;
      nested--;
    } else {
      follow_position(run, rec);
    }
  }
}

// What a byte and a word field written as they are take; the linker and the
// assemblers agree on these.
static bool byte_fits(int32_t v) { return v >= -256 && v <= 255; }
static bool word_fits(int32_t v) { return v >= -65536 && v <= 65535; }

// A word field's value: one that holds an address wraps to its low 16 bits,
// any other must fit. Judged in the output pass only, when names are final.
// In a module of nasm's values (wide) a number that does not fit is cut to
// the field with nasm's warning.
static void check_word(int32_t v, int32_t tag, bool wide) {
  if (tag != 0) {
    if (wide) nasm_field(tag, "expression is not simple or relocatable");
    return;
  }
  if (word_fits(v)) return;
  if (wide) return process_warning("word data exceeds bounds");
  process_error(v < 0 ? "value underflow." : "value overflow.");
}

// The same for a byte field, whose address is cut as nasm cuts it; the
// value's tag lies just past the top of the stack, which it has left.
static void check_byte(int32_t v, bool wide) {
  if (!wide) process_error("byte value overflow: %i", v);
  int sp = _stack_pointer - 1;
  if (static_cast<unsigned>(sp) < STACK_SIZE && _stack_tag[sp] != 0) return;
  process_warning("byte data exceeds bounds");
}

// Past a branch that a condition does not take: to just past the matching
// ELSE (to_else, from the IF) or END IF. The encoding selections in it count
// as met, so that those after the block keep their numbers whichever branch
// a run takes.
static void skip_branch(Run& run, bool to_else) {
  int nested = 0;
  while (run.next < run.end) {
    const Rec& rec = run.mod->recs[run.next++];
    count_record(run);
    if (rec.type == RT_IF) {
      nested++;
    } else if (rec.type == RT_ELSE) {
      if (nested == 0 && to_else) return;
    } else if (rec.type == RT_END_IF) {
      if (nested == 0) return;
      nested--;
    } else if (rec.type == RT_SELECT) {
      run.selects++;
    } else {
      follow_position(run, rec);
    }
  }
}

// The comparisons, signed; the result is a plain number.
static int32_t compare(int type, int32_t a, int32_t b) {
  switch (type) {
    case RT_EQ: return a == b;
    case RT_NE: return a != b;
    case RT_LT: return a < b;
    case RT_LE: return a <= b;
    case RT_GT: return a > b;
    default: return a >= b;  // RT_GE
  }
}

// The group a SELECT asks for, from the shortest (0).
// A displacement or an immediate counts as a 16-bit word, as the processor
// sign-extends the byte; a jump's distance and a count of one count whole.
static int select_need(int kind, int32_t v, int32_t tag) {
  int groups = select_groups(kind);
  if (tag != 0) return groups - 1;
  if (kind == SELECT_ONE) return v == 1 ? 0 : 1;
  // A value no word field holds takes the word, whose EMIT refuses it.
  if (kind != SELECT_SHORT_JUMP && !word_fits(v)) return groups - 1;
  if (kind != SELECT_SHORT_JUMP) v = static_cast<int16_t>(static_cast<uint16_t>(v));
  bool fits = v >= -128 && v <= 127;
  if (kind == SELECT_DISPLACEMENT) return v == 0 ? 0 : fits ? 1 : 2;
  return fits ? 0 : 1;
}

// Reads on to the start of group `group` of the SELECT just read (skipping
// the groups before it), or with group -1 past its END SELECT. Returns false
// when the selection ends first.
static bool select_skip(Run& run, int group) {
  int nested = 0;
  int seen = 0;
  while (run.next < run.end) {
    const Rec& rec = run.mod->recs[run.next++];
    count_record(run);
    if (rec.type == RT_SELECT) {
      nested++;
    } else if (rec.type == RT_END_SELECT) {
      if (nested == 0) return false;
      nested--;
    } else if (rec.type == RT_ALTERNATIVE && nested == 0) {
      if (++seen == group) return true;
    } else {
      follow_position(run, rec);
    }
  }
  return false;
}

static void select(Run& run, const Rec& rec) {
  int kind = rec.value16u();
  int32_t tag = top_tag();
  int32_t v = stack_pop();
  if (select_groups(kind) == 0) process_error("invalid encoding selection: %i", kind);
  if (!run.choices) run.choices = &choices_of(run.obj);
  if (run.wide && tag != 0 && run.pass == PASS_OUTPUT)
    nasm_field(tag, select_base(kind) == SELECT_DISPLACEMENT
                        ? "invalid effective address: impossible segment base multiplier"
                        : "invalid operand type");
  int base = select_base(kind);
  int group;
  if (kind & SELECT_PASSES) {
    // A value naming a symbol not yet defined, and not cancelled by another
    // such (a difference of two), is unknown: a displacement is taken
    // whole, the other kinds hope for their first group.
    int32_t unknowns = tag_unknowns(tag);
    int32_t addresses = static_cast<int32_t>(static_cast<uint32_t>(tag) - static_cast<uint32_t>(unknowns) * TAG_UNKNOWN);
    int need = unknowns == 0 ? select_need(base, v, addresses) : base == SELECT_DISPLACEMENT ? 2 : 0;
    group = choices_decide(*run.choices, run.selects++, need);
  } else {
    group = choices_select(*run.choices, run.selects++, select_need(base, v, tag));
  }
  if (run.select_depth == SELECT_DEPTH_MAX) process_error("encoding selections nested too deep.");
  run.select_depth++;
  if (group > 0 && !select_skip(run, group)) run.select_depth--;
}

// The entry that the record's name finds from this module, or none.
static Symbol* rec_symbol(const Run& run, const Rec& rec) {
  if (Symbol* own = run.mod->slot_own[rec.arg]) return own;
  return consts_find_slot(run.obj, rec.arg);
}

// The module's own entry of the record's name, created if needed.
static Symbol* rec_own(const Run& run, const Rec& rec) {
  if (Symbol* own = run.mod->slot_own[rec.arg]) return own;
  return consts_own_slot(run.obj, rec.arg);
}

static const char* rec_name(const Run& run, const Rec& rec) {
  return consts_name(run.mod->slot_names[rec.arg]);
}

static void push_const(Run& run, const Rec& rec) {
  // Only a module that names an alias reads the record's name here.
  if (run.mod->aliases) [[unlikely]] {
    NameId name = run.mod->slot_names[rec.arg];
    NameId alias = FIXED_NAMES;
    if (name == NAME_EBSS) alias = NAME_BSS_END;
    else if (name == NAME_EDATA) alias = NAME_DATA_END;
    else if (name == NAME_ETEXT) alias = NAME_TEXT_END;
    if (alias != FIXED_NAMES) {
      Symbol* sym = consts_find_id(run.obj, alias);
      stack_push(sym ? sym->value : 0);
      set_top_tag(1);
      return;
    }
  }
  Symbol* sym = rec_symbol(run, rec);
  run.reloc_pending = sym && sym->offset;
  stack_push(sym ? sym->value : 0);
  set_top_tag(!sym ? TAG_UNKNOWN : run.wide ? wide_tag(sym) : run.reloc_pending ? 1 : 0);
  if (!sym && run.pass == PASS_OUTPUT) process_error("constant not found: %s", rec_name(run, rec));
}

// The segment word of a far address: a constant gives its value, exactly as
// PUSH CONST; a label has no segment in a flat image. Only the output pass
// decides, when every name has its final meaning.
static void push_const_segment(Run& run, const Rec& rec) {
  if (run.pass == PASS_OUTPUT) {
    Symbol* sym = rec_symbol(run, rec);
    if (sym && sym->offset) process_error("segment of a label is not supported: %s", rec_name(run, rec));
  }
  push_const(run, rec);
}

// CHECK RANGE: the value stays on the stack for the records that make its
// byte; only the output pass, where every name is final, judges it.
static void check_range(const Run& run, const Rec& rec) {
  if (run.pass != PASS_OUTPUT) return;
  const uint8_t* data = rec.length ? run.mod->data(rec) : nullptr;
  int kind = rec.length > 0 ? data[0] : int{RANGE_VALUE};
  int step = rec.length > 1 && data[1] ? data[1] : 1;
  const char* message = range_message(kind);
  if (!message) process_error("invalid range check: %i", kind);
  if (_stack_pointer >= STACK_SIZE) process_error("expression stack underflow. [CHECK RANGE]");
  int32_t v = _stack[_stack_pointer];
  int64_t lo = rec.value16s();
  int64_t hi = static_cast<int16_t>(run.mod->extra(rec));
  if (v >= lo && v <= hi && (v - lo) % step == 0) return;
  // nasm cuts a byte that does not fit, with its warning for a number; the
  // byte left makes no second one.
  if (run.wide && kind == RANGE_BYTE) {
    if (_stack_tag[_stack_pointer] == 0) process_warning("byte data exceeds bounds");
    _stack[_stack_pointer] = v & 0xff;
    return;
  }
  process_error("%s%i", message, v);
}

void out_fill(int64_t count) {
  uint8_t block[1024];
  std::memset(block, _fill, sizeof block);
  for (int64_t left = count; left > 0; left -= 1024) out(block, left < 1024 ? static_cast<int>(left) : 1024);
}

// Whether a record writes no byte of the image: what a reservation region
// may hold besides reservations. Every other type counts as writing, so
// that a record type added later never slips into a region unwritten.
static bool writes_nothing(const Rec& rec) {
  switch (rec.type) {
    case RT_FILENAME: case RT_POSITION: case RT_END_OF_FILE: case RT_SOURCE_FILE: case RT_MACRO_CALLS:
    case RT_SECTION_TEXT: case RT_SECTION_DATA: case RT_SECTION_BSS: case RT_ORIGIN: case RT_SECTION_ALIGN:
    case RT_SECTION_START: case RT_SECTION_VSTART: case RT_SECTION_FOLLOWS:
    case RT_SECTION_NAMED:
    case RT_RESERVE: case RT_LABEL: case RT_CONSTANT: case RT_EXPORT: case RT_SET_CONST:
    case RT_REPEAT: case RT_END_REPEAT: case RT_CHECK_RANGE:
    case RT_CPU_8080: case RT_CPU_8085: case RT_CPU_Z80: case RT_CPU_8086:
      return true;
    case RT_VALUES_64: case RT_UDIV_64: case RT_UMOD_64: case RT_LSHR_64: return true;
    case RT_PHASE: case RT_DEPHASE: return true;
    case RT_DATA: return rec.length == 0;
    default: return rec.type >= RT_EXPR_RESET && rec.type <= RT_XOR;  // pushes and operators
  }
}

// Whether the records after the ORG just read, up to the next ORG of its
// section or the module's end, write no byte of that section. The records
// looked at count as interpreted, so that an ORG repeated many times cannot
// make the look-ahead endless.
static bool region_writes_nothing(Run& run) {
  int section = _curr_section->id;
  int in = section;
  for (size_t i = run.next; i < run.end; i++) {
    count_record(run);
    const Rec& rec = run.mod->recs[i];
    if (rec.type >= RT_SECTION_TEXT && rec.type <= RT_SECTION_BSS) in = rec.type;
    else if (rec.type == RT_SECTION_NAMED) in = -1;
    else if (in != section) continue;
    else if (rec.type == RT_ORG) return true;
    else if (!writes_nothing(rec)) return false;
  }
  return true;
}

static void end_region(Section* sec) {
  if (!sec->in_region) return;
  sec->position = sec->resume;
  sec->in_region = false;
}

static std::string hex_address(int64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llx", static_cast<unsigned long long>(v));
  return text;
}

// ORG: the section's start, a gap up to the address, or a reservation
// region there. The address is taken as an unsigned 32-bit number.
static void org(Run& run) {
  Section* sec = _curr_section;
  int64_t at = static_cast<uint32_t>(stack_pop());
  run.reloc_pending = false;
  bool first = !sec->org_seen;
  sec->org_seen = true;
  if (first && run.obj == _objs && sec->size == 0 && !sec->in_region) {
    sec->has_origin = true;
    sec->origin = at;
    if (sec->fixed_start != 0 && sec->fixed_start != at) {
      // Values may still change before the output pass; there it is final.
      if (run.pass == PASS_OUTPUT)
        process_error("origin differs from the section start: %s", hex_address(at).c_str());
      return;
    }
    sec->start = sec->position = at;
    return;
  }
  end_region(sec);
  if (region_writes_nothing(run)) {
    sec->in_region = true;
    sec->resume = sec->position;
    sec->position = at;
    return;
  }
  // Another org before the first byte of the program: the section starts
  // there, as other assemblers' images begin at their first byte; labels
  // before it keep the addresses the earlier org gave them.
  if (sec->has_origin && run.obj == _objs && sec->size == 0 && !sec->in_region && sec->fixed_start == 0) {
    sec->origin = at;
    sec->start = sec->position = at;
    return;
  }
  if (at < sec->position) {
    if (run.pass == PASS_OUTPUT)
      process_error("origin below the current position: %s", hex_address(at).c_str());
    return;
  }
  int64_t gap = at - sec->position;
  if (emitting(run) && !run.nobits_target) {
    out_fill(gap);
    if (_listing)
      if (int64_t times = listed_times(run)) lst_reserve(_filename, _line, sec->position, gap, times, _fill);
  } else if (_capture_data && run.pass == PASS_OUTPUT && sec->id == SECTION_DATA_ID) {
    capture(nullptr, static_cast<int>(gap < IMAGE_LIMIT ? gap : IMAGE_LIMIT + 1));
  }
  advance(gap);
}

// ORIGIN: the start of text, from wherever it stands. Met during a reading,
// it moves text's start and position at once; the labels already placed
// settle in the next run, and the later readings begin there.
static void origin(const Run& run, const Rec& rec) {
  Section* text = run.text;
  int64_t at = static_cast<uint32_t>(run.mod->extra(rec)) << 16 | rec.value;
  if (text->origin_stated || text->has_origin) {
    if (text->origin != at) process_error("program origin redefined");
    text->origin_stated = true;
    return;
  }
  text->origin_stated = text->has_origin = true;
  text->origin = at;
  _sections_layout++;
  if (text->fixed_start != 0) {
    if (text->fixed_start != at) process_error("origin differs from the section start: %s", hex_address(at).c_str());
    return;
  }
  text->position += at - text->start;
  text->start = at;
}

// SECTION ALIGN: raises the alignment that the current section states, or
// every section's.
static void section_align_record(const Run& run, const Rec& rec) {
  int64_t a = rec.value16u();
  if (a == 0 || (a & (a - 1)) != 0) process_error("invalid section align: %i", static_cast<int>(a));
  if (run.mod->extra(rec) != 1) {
    if (a > _curr_section->stated_align) {
      _curr_section->stated_align = a;
      _sections_layout++;
    }
    return;
  }
  // Every section, also those opened later.
  if (a > _sections_default_align) {
    _sections_default_align = a;
    _sections_layout++;
  }
  for (int i = 0; i < _sections_next; i++)
    if (a > _sections[i]->default_align) _sections[i]->default_align = a;
}

// SECTION START, SECTION VSTART, SECTION FOLLOWS: where the current
// section goes, the first time; another place later stops.
static void section_place(const Run& run, const Rec& rec) {
  Section* sec = _curr_section;
  const char* name = sec->name[0] == '/' ? sec->name + 1 : sec->name;
  if (rec.type == RT_SECTION_FOLLOWS) {
    std::string text(reinterpret_cast<const char*>(run.mod->data(rec)),
                     strnlen(reinterpret_cast<const char*>(run.mod->data(rec)), rec.length));
    // The built-in sections by nasm's names, any other by its own.
    text = text == ".text" ? "text" : text == ".data" ? "data" : text == ".bss" ? "bss" : "/" + text;
    if (sec->follows[0] && text != sec->follows) process_error("section start redefined: %s", name);
    if (!sec->follows[0]) _sections_layout++;
    std::snprintf(sec->follows, sizeof sec->follows, "%s", text.c_str());
    return;
  }
  int64_t at = static_cast<uint32_t>(run.mod->extra(rec)) << 16 | rec.value;
  bool& has = rec.type == RT_SECTION_START ? sec->has_load : sec->has_vstart;
  int64_t& value = rec.type == RT_SECTION_START ? sec->load_at : sec->vstart;
  if (has && value != at) process_error("section start redefined: %s", name);
  if (!has) _sections_layout++;
  has = true;
  value = at;
}

// The records that interpret does not run itself (it runs FILENAME,
// POSITION, SOURCE FILE, MACRO CALLS, the sections, DATA, LABEL, the pushes
// of values and positions, ADD, SUB and the EMITs but EMIT 8BIT RELATIVE),
// and PUSH CONST in a module that names an alias.
static void handle(Run& run, const Rec& rec) {
  int type = rec.type;
  switch (type) {
    case RT_FILENAME: break;
    case RT_SOURCE_FILE: set_source_file(run, rec); break;
    case RT_MACRO_CALLS: set_macro_calls(run, rec); break;
    case RT_RESERVE: {
      // Unsigned, so that a reservation of 32 KiB or more moves forward.
      int count = rec.value16u();
      // A reservation region writes nothing and counts in no size.
      if (_curr_section->in_region) {
        _curr_section->position += count;
        break;
      }
      if (emitting(run) && !run.nobits_target) {
        out_fill(count);
        if (_listing)
          if (int64_t times = listed_times(run))
            lst_reserve(_filename, _line, _curr_section->position, count, times, _fill);
      } else if (_capture_data && run.pass == PASS_OUTPUT && _curr_section->id == SECTION_DATA_ID) {
        capture(nullptr, count);
      }
      advance(count);
      break;
    }
    case RT_ORG: org(run); break;
    case RT_ORIGIN: origin(run, rec); break;
    case RT_SECTION_ALIGN: section_align_record(run, rec); break;
    case RT_SECTION_START: case RT_SECTION_VSTART: case RT_SECTION_FOLLOWS: section_place(run, rec); break;
    case RT_SECTION_NAMED:
      _curr_section = section_named(reinterpret_cast<const char*>(run.mod->data(rec)), rec.length, rec.value != 0);
      break;
    case RT_PUSH_SECTION_START: {
      auto start = static_cast<int32_t>(static_cast<uint32_t>(_curr_section->start));
      stack_push(start);
      set_top_tag(run.wide ? section_tag(_curr_section->id) : 1);
      break;
    }
    case RT_CONSTANT: consts_store(rec_own(run, rec), rec.value16s()); break;
    case RT_CONSTANT_32:
      consts_store(rec_own(run, rec), run.mod->constant32(static_cast<size_t>(&rec - run.mod->recs.data()), rec));
      break;
    case RT_PUSH_VALUE_32:
      // The extra field holds the high half.
      stack_push(static_cast<int32_t>(static_cast<uint32_t>(run.mod->extra(rec)) << 16 | rec.value));
      break;
    case RT_EMIT_32BIT: {
      if (run.wide && run.pass == PASS_OUTPUT) nasm_field(top_tag(), "expression is not simple or relocatable");
      auto v = static_cast<uint32_t>(stack_pop());
      uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
      emit_bytes(run, bytes, 4);
      run.reloc_pending = false;
      break;
    }
    case RT_EXPORT: consts_make_global(rec_own(run, rec)); break;
    case RT_EXPR_RESET: stack_reset(); break;
    case RT_PUSH_CONST: push_const(run, rec); break;
    case RT_PUSH_CONST_SEGMENT: push_const_segment(run, rec); break;
    case RT_ADD: case RT_SUB: case RT_MUL: case RT_DIV: case RT_MOD:
    case RT_SHL: case RT_SHR: case RT_AND: case RT_OR: case RT_XOR:
    case RT_UDIV_64: case RT_UMOD_64: case RT_LSHR_64: {
      int32_t tb = top_tag();
      int32_t b = stack_pop();
      int32_t ta = top_tag();
      int32_t a = stack_pop();
      bool wide = run.wide || type == RT_UDIV_64 || type == RT_UMOD_64 || type == RT_LSHR_64;
      if (wide && run.pass == PASS_OUTPUT && (ta | tb) != 0 && type != RT_ADD && type != RT_SUB && type != RT_MUL) scalar_only(type);
      stack_push(wide ? binary64(type, a, b, run.pass) : binary(type, a, b, run.pass));
      set_top_tag(combine_tags(type, ta, tb));
      break;
    }
    case RT_NOT: {
      int32_t ta = top_tag();
      stack_push(stack_pop() == 0 ? 1 : 0);
      set_top_tag(tag_unknowns(ta) != 0 ? TAG_UNKNOWN : ta != 0 ? 1 : 0);
      break;
    }
    case RT_SET_CONST:
      if (run.wide) [[unlikely]] {
        const Symbol* sym = rec_own(run, rec);
        if (int32_t tag = top_tag()) _const_tags[sym] = tag;
        else if (!_const_tags.empty()) _const_tags.erase(sym);
      }
      consts_store(rec_own(run, rec), stack_pop());
      run.reloc_pending = false;
      break;
    case RT_EMIT_8BIT_RELATIVE: {
      int32_t v = stack_pop();
      if (run.pass == PASS_OUTPUT && (v < -128 || v > 127))
        process_error("short jump out of range: %i", v);
      uint8_t byte = static_cast<uint8_t>(v);
      emit_bytes(run, &byte, 1);
      run.reloc_pending = false;
      break;
    }
    case RT_REPEAT: {
      if (run.wide && top_tag() != 0) process_error("non-constant argument supplied to TIMES");
      int32_t count = stack_pop();
      run.reloc_pending = false;
      // A count may be negative while labels settle; only the output pass,
      // where they have, refuses it.
      if (count < 0 && run.pass == PASS_OUTPUT) process_error("times count negative: %i", count);
      if (count <= 0) {
        skip_repeat_body(run);
        break;
      }
      if (run.depth == REPEAT_DEPTH_MAX) process_error("repeat nesting too deep.");
      run.repeats[run.depth++] = {count, count, run.next};
      break;
    }
    case RT_END_REPEAT: {
      if (run.depth == 0) break;  // no open REPEAT: nothing to end
      Run::Repeat& top = run.repeats[run.depth - 1];
      if (--top.count > 0)
        run.next = top.next;
      else
        run.depth--;
      break;
    }
    case RT_CHECK_RANGE: check_range(run, rec); break;
    case RT_EQ: case RT_NE: case RT_LT: case RT_LE: case RT_GT: case RT_GE: {
      int32_t tb = top_tag();
      int32_t b = stack_pop();
      int32_t ta = top_tag();
      int32_t a = stack_pop();
      // nasm orders two values only when they differ by a plain number.
      if (run.wide && run.pass == PASS_OUTPUT && ta != tb && type != RT_EQ && type != RT_NE) scalar_only(type);
      stack_push(compare(type, a, b));
      break;
    }
    case RT_UDIV: case RT_UMOD: case RT_USHR: {
      int32_t tb = top_tag();
      uint32_t b = static_cast<uint32_t>(stack_pop()) & 0xffff;
      int32_t ta = top_tag();
      uint32_t a = static_cast<uint32_t>(stack_pop()) & 0xffff;
      uint32_t v = 0;
      if (type == RT_USHR) v = a >> (b & 31);
      else if (b != 0) v = type == RT_UDIV ? a / b : a % b;
      else if (run.pass == PASS_OUTPUT) process_error("division by zero.");
      stack_push(wrap(v));
      set_top_tag(combine_tags(type, ta, tb));
      break;
    }
    case RT_UEQ: case RT_UNE: case RT_ULT: case RT_ULE: case RT_UGT: case RT_UGE: {
      // The signed comparisons of the cut values, which are never negative.
      int32_t b = static_cast<int32_t>(static_cast<uint32_t>(stack_pop()) & 0xffff);
      int32_t a = static_cast<int32_t>(static_cast<uint32_t>(stack_pop()) & 0xffff);
      stack_push(compare(type - RT_UEQ + RT_EQ, a, b) ? 0xffff : 0);
      break;
    }
    case RT_WORD: {
      int32_t tag = top_tag();
      stack_push(wrap(static_cast<uint32_t>(stack_pop()) & 0xffff));
      set_top_tag(tag);
      break;
    }
    case RT_EMIT_8BIT_LOW: {
      uint32_t v = static_cast<uint32_t>(stack_pop()) & 0xffff;
      // Once per byte written: by its own target, or by the text target that
      // gathers the bytes of data.
      bool writes = emitting(run) || (_capture_data && _curr_section->id == SECTION_DATA_ID);
      if (run.pass == PASS_OUTPUT && writes && (v >> 8) != 0 && (v >> 8) != 0xff)
        process_warning("value does not fit in 8 bits: %u", v);
      uint8_t byte = static_cast<uint8_t>(v);
      emit_bytes(run, &byte, 1);
      run.reloc_pending = false;
      break;
    }
    case RT_IF:
      if (run.wide && top_tag() != 0) process_error("non-constant value given to `%%if'");
      run.reloc_pending = false;
      if (stack_pop() == 0) skip_branch(run, true);
      break;
    case RT_ELSE: skip_branch(run, false); break;
    case RT_END_IF: break;
    case RT_ERROR:
      // Only the output pass decides, when every value is final.
      if (run.pass == PASS_OUTPUT) {
        const char* text = reinterpret_cast<const char*>(run.mod->data(rec));
        process_error("%.*s", static_cast<int>(strnlen(text, rec.length)), text);
      }
      break;
    case RT_SELECT: select(run, rec); break;
    case RT_ALTERNATIVE:
      // The end of the group being read: on past the selection's end.
      if (run.select_depth == 0) break;
      select_skip(run, -1);
      run.select_depth--;
      break;
    case RT_END_SELECT:
      if (run.select_depth > 0) run.select_depth--;
      break;
    case RT_CPU_8080: case RT_CPU_8085: case RT_CPU_Z80: case RT_CPU_8086: break;
    case RT_VALUES_64: run.wide = true; break;
    case RT_PHASE: {
      int32_t tag = top_tag();
      auto at = static_cast<uint32_t>(stack_pop());
      if (run.phase) process_error("PHASE while phased");
      run.phase = _curr_section;
      run.phase_delta = wrap(at - static_cast<uint32_t>(_curr_section->position));
      run.phase_tag = wrap(static_cast<uint32_t>(tag) - 1u);
      run.reloc_pending = false;
      break;
    }
    case RT_DEPHASE:
      if (!run.phase) process_error("DEPHASE without PHASE");
      run.phase = nullptr;
      break;
    // While phased, the section's labels and `$` (the fast reading leaves
    // them here then).
    case RT_LABEL: {
      Symbol* sym = rec_own(run, rec);
      auto position = static_cast<uint32_t>(_curr_section->position);
      bool phased = run.phase == _curr_section;
      consts_store(sym, wrap(phased ? position + static_cast<uint32_t>(run.phase_delta) : position));
      if (!phased || run.phase_tag != -1) consts_make_offset(sym);
      break;
    }
    case RT_PUSH_CURRENT_POSITION: {
      uint32_t v = static_cast<uint32_t>(_curr_section->position) + static_cast<uint32_t>(rec.value16s());
      bool phased = run.phase == _curr_section;
      stack_push(wrap(phased ? v + static_cast<uint32_t>(run.phase_delta) : v));
      set_top_tag(phased ? wrap(1u + static_cast<uint32_t>(run.phase_tag)) : 1);
      break;
    }
    default: process_error("NOT IMPLEMENTED RECORD TYPE: 0x%X (%i)", type, type);
  }
}

// The expression stack's common steps, with the checks of stack_push and
// stack_pop; any case those would report goes through them.
static inline void push_tagged(int32_t value, int32_t tag) {
  int sp = _stack_pointer - 1;
  if (static_cast<unsigned>(sp) >= STACK_SIZE) [[unlikely]] {
    stack_push(value);
    set_top_tag(tag);
    return;
  }
  _stack_pointer = sp;
  _stack[sp] = value;
  _stack_tag[sp] = tag;
}

static inline int32_t pop_value() {
  int sp = _stack_pointer;
  if (static_cast<unsigned>(sp) >= STACK_SIZE) [[unlikely]] return stack_pop();
  _stack_pointer = sp + 1;
  return _stack[sp];
}

// The records of one reading. The reading position, the budget, the current
// section and the pending relocation stay in locals; the most frequent
// records run here, the others through handle. Output tells the output pass
// (the only one that writes) from the passes that only count.
template <bool Output>
static void interpret(Run& run) {
  const Module& mod = *run.mod;
  const Rec* recs = mod.recs.data();
  Symbol* const* own = mod.slot_own.data();
  const bool aliases = mod.aliases;
  size_t next = run.next, end = run.end;
  int64_t left = run.left;
  bool reloc = run.reloc_pending;
  bool wide = run.wide;
  Section* cur = _curr_section;
  // Whether the bytes of the current section go straight to the image: the
  // target's own, with no listing to note them (and bss, which emit_output
  // refuses, is not the target).
  const bool direct = Output && !_listing && !run.nobits_target;
  bool writing = direct && cur->id == run.target_id;
  auto enter = [&](Section* sec) {
    cur = sec;
    cur->entered = true;
    section_met(cur);
    writing = direct && cur->id == run.target_id;
  };
  auto emit = [&](const uint8_t* data, int count) {
    if constexpr (Output) {
      if (writing) out(data, count);
      else emit_output(run, data, count);
    }
    cur->position += count;
    cur->size += count;
  };
  for (;;) {
    // Up to stop the records run without a check of the budget: stop is the
    // end, or the record that the budget does not reach.
    size_t stop = end;
    if (left < static_cast<int64_t>(end - next))
      stop = next + static_cast<size_t>(left > 0 ? left : 0);
    const Rec* at = recs + next;
    const Rec* const begun = at;
    const Rec* const until = recs + stop;
    const Rec* other = nullptr;
    while (at < until) {
      const Rec& rec = *at++;
      switch (rec.type) {
        case RT_FILENAME:
          continue;
        case RT_SOURCE_FILE:
          set_source_file(run, rec);
          continue;
        case RT_MACRO_CALLS:
          set_macro_calls(run, rec);
          continue;
        case RT_SECTION_TEXT:
          _curr_section = run.text;
          enter(run.text);
          continue;
        case RT_SECTION_DATA:
          _curr_section = run.data;
          enter(run.data);
          continue;
        case RT_SECTION_BSS:
          _curr_section = run.bss;
          enter(run.bss);
          continue;
        case RT_POSITION:
          _line = rec.value16s();
          _column = mod.extra(rec);
          continue;
        case RT_DATA:
          if constexpr (Output) emit(rec.length ? mod.data(rec) : nullptr, rec.length);
          else emit(nullptr, rec.length);
          continue;
        case RT_LABEL: {
          if (run.phase) [[unlikely]]
            break;
          Symbol* sym = rec_own(run, rec);
          consts_store(sym, static_cast<int32_t>(cur->position));
          consts_make_offset(sym);
          sym->section = static_cast<uint16_t>(cur->id);
          continue;
        }
        case RT_PUSH_VALUE:
          push_tagged(rec.value16s(), 0);
          continue;
        case RT_PUSH_UNSIGNED_VALUE:
          push_tagged(rec.value16u(), 0);
          continue;
        case RT_PUSH_CURRENT_POSITION:
          if (run.phase) [[unlikely]]
            break;
          push_tagged(wrap(static_cast<uint32_t>(cur->position) +
                           static_cast<uint32_t>(rec.value16s())),
                      wide ? section_tag(cur->id) : 1);
          continue;
        case RT_PUSH_CONST: {
          if (aliases || wide) [[unlikely]]
            break;
          Symbol* sym = own[rec.arg];
          if (!sym) sym = consts_find_slot(run.obj, rec.arg);
          reloc = sym && sym->offset;
          push_tagged(sym ? sym->value : 0, !sym ? TAG_UNKNOWN : reloc ? 1 : 0);
          if (Output && !sym) process_error("constant not found: %s", rec_name(run, rec));
          continue;
        }
        case RT_ADD:
        case RT_SUB: {
          if (wide) [[unlikely]] break;
          int32_t tb = top_tag();
          auto b = static_cast<uint32_t>(pop_value());
          int32_t ta = top_tag();
          auto a = static_cast<uint32_t>(pop_value());
          auto ua = static_cast<uint32_t>(ta), ub = static_cast<uint32_t>(tb);
          if (rec.type == RT_ADD) push_tagged(wrap(a + b), wrap(ua + ub));
          else push_tagged(wrap(a - b), wrap(ua - ub));
          continue;
        }
        case RT_EMIT_8BIT: {
          int32_t v = pop_value();
          if (Output && !byte_fits(v)) [[unlikely]] check_byte(v, wide);
          if (Output && wide && static_cast<unsigned>(_stack_pointer - 1) < STACK_SIZE) [[unlikely]]
            nasm_field(_stack_tag[_stack_pointer - 1], "expression is not simple or relocatable");
          uint8_t byte = static_cast<uint8_t>(v);
          emit(&byte, 1);
          reloc = false;
          continue;
        }
        case RT_EMIT_16BIT:
        case RT_EMIT_16BIT_RELOCATABLE: {
          if constexpr (Output)
            if (static_cast<unsigned>(_stack_pointer) < STACK_SIZE)
              check_word(_stack[_stack_pointer], _stack_tag[_stack_pointer], wide);
          uint32_t v = static_cast<uint32_t>(pop_value());
          if (Output && rec.type == RT_EMIT_16BIT_RELOCATABLE &&
              run.target_id == SECTION_RELOC_ID && reloc)
            outw(static_cast<int>(cur->position & 0xffff));
          uint8_t word[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
          emit(word, 2);
          reloc = false;
          continue;
        }
        default:
          break;
      }
      other = &rec;
      break;
    }
    next = static_cast<size_t>(at - recs);
    left -= at - begun;
    if (other) {
      run.next = next;
      run.left = left;
      run.reloc_pending = reloc;
      handle(run, *other);
      next = run.next;
      left = run.left;
      reloc = run.reloc_pending;
      wide = run.wide;
      enter(_curr_section);
      continue;
    }
    if (next >= end) break;
    // The record at next is one too many.
    run.next = next + 1;
    run.left = left - 1;
    end_counting(run);
    process_error("too many records to interpret, repeat counts too large.");
  }
  run.left = left;
  run.reloc_pending = reloc;
}

void process_obj(int pass, int target_id, ObjectFile* obj) {
  Run run;
  run.pass = pass;
  run.target_id = target_id;
  run.obj = obj;
  run.text = section_find("text");
  run.data = section_find("data");
  run.bss = section_find("bss");
  const Section* target = section_of_id(target_id);
  run.nobits_target = target && target->nobits;
  _curr_section = run.text;
  run.text->entered = true;
  stack_reset();
  _filename = obj->name;
  _calls = nullptr;
  _line = 0;
  _column = 0;
  run.mod = &obj_module(obj);
  if (_listing && pass == PASS_OUTPUT) lst_module();
  run.next = 0;
  run.end = run.mod->recs.size();
  begin_counting(run);
  if (pass == PASS_OUTPUT) interpret<true>(run);
  else interpret<false>(run);
  end_counting(run);
  // A reservation region ends with its module: the next one goes on where
  // the image has reached.
  end_region(run.text);
  end_region(run.data);
  end_region(run.bss);
}

}  // namespace krel::link

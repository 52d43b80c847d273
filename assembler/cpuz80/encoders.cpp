// Encoders of the Z80: each group has a list of operand forms, tried in
// order; the first whose positions all admit the operands gives the bytes.
// Values the assembler cannot fold are finished by the linker.
#include "encoders.h"
#include <algorithm>
#include <initializer_list>
#include <span>
#include "operands.h"
#include "syntax.h"

namespace krel::as {

using namespace z80;

namespace {

constexpr int ROW_PREFIX = -1;  // the form takes the row's prefix (p3)
constexpr int CODE_MEM = 6;     // register field of (hl) and (ix+d)

// One operand form: the kinds each position admits, the prefix and opcode
// bytes, where each operand's code goes into the opcode, and which row
// parameter the opcode builds on.
constexpr int MAX_OPERANDS = 3;
struct Form {
  int count;
  Kinds op[MAX_OPERANDS];
  int prefix;               // 0, 0xED, 0xCB or ROW_PREFIX
  int opcode;               // ORed with the row's base
  int shift[MAX_OPERANDS];  // bit position of each operand's code; -1: none
  int base;                 // 0: none, 1: the row's p1, 2: its p2
};

constexpr Form form(Kinds a, Kinds b, int prefix, int opcode, int shift_a = -1, int shift_b = -1,
                    int base = 0) {
  return {a ? (b ? 2 : 1) : 0, {a, b, 0}, prefix, opcode, {shift_a, shift_b, -1}, base};
}

using FormList = std::span<const Form>;

constexpr Form SIMPLE[] = {
    form(0, 0, ROW_PREFIX, 0x00, -1, -1, 1),
};

constexpr Form LD[] = {
    // 8-bit loads
    form(R8 | HALF, R8 | HALF, 0, 0x40, 3, 0),
    form(R8 | HALF, N8, 0, 0x06, 3),
    form(R8, M_HL | M_IDX, 0, 0x46, 3),
    form(M_HL | M_IDX, R8, 0, 0x70, -1, 0),
    form(M_HL | M_IDX, N8, 0, 0x36),
    form(A, M_BC, 0, 0x0A),
    form(A, M_DE, 0, 0x1A),
    form(A, ADDR, 0, 0x3A),
    form(M_BC, A, 0, 0x02),
    form(M_DE, A, 0, 0x12),
    form(ADDR, A, 0, 0x32),
    form(A, I, 0xED, 0x57),
    form(A, R, 0xED, 0x5F),
    form(I, A, 0xED, 0x47),
    form(R, A, 0xED, 0x4F),
    // 16-bit loads
    form(PAIR_SP | IDX, N16, 0, 0x01, 4),
    form(HL | IDX, ADDR, 0, 0x2A),
    form(PAIR_SP, ADDR, 0xED, 0x4B, 4),
    form(ADDR, HL | IDX, 0, 0x22),
    form(ADDR, PAIR_SP, 0xED, 0x43, -1, 4),
    form(SP, HL | IDX, 0, 0xF9),
};

constexpr Form PUSH_POP[] = {
    form(PAIR_AF | IDX, 0, 0, 0x00, 4, -1, 1),
};

constexpr Form EX[] = {
    form(AF, AFX, 0, 0x08),
    form(DE, HL, 0, 0xEB),
    form(M_SP, HL | IDX, 0, 0xE3),
};

// add adc sub sbc and xor or cp: `op a, x` or `op x`
constexpr Form ALU[] = {
    form(R8 | HALF | M_HL | M_IDX, 0, 0, 0x00, 0, -1, 1),
    form(N8, 0, 0, 0x46, -1, -1, 1),
    form(A, R8 | HALF | M_HL | M_IDX, 0, 0x00, -1, 0, 1),
    form(A, N8, 0, 0x46, -1, -1, 1),
};

constexpr Form ADD16[] = {
    form(HL, PAIR_SP, 0, 0x00, -1, 4, 2),
    form(IDX, PAIR_SP | IDX, 0, 0x00, -1, 4, 2),
};

constexpr Form ADC_SBC16[] = {
    form(HL, PAIR_SP, 0xED, 0x00, -1, 4, 2),
};

constexpr Form INC_DEC[] = {
    form(R8 | HALF | M_HL | M_IDX, 0, 0, 0x00, 3, -1, 1),
    form(PAIR_SP | IDX, 0, 0, 0x00, 4, -1, 2),
};

// The undocumented `op (ix+d),r` also copies the result to r: DD CB d op
// with r's code in place of (hl)'s.
constexpr Form ROTATE[] = {
    form(R8 | M_HL | M_IDX, 0, 0xCB, 0x00, 0, -1, 1),
    form(M_IDX, R8, 0xCB, 0x00, -1, 0, 1),
};

constexpr Form BITS[] = {
    form(BIT, R8 | M_HL | M_IDX, 0xCB, 0x00, 3, 0, 1),
};

// res and set also as `op b,(ix+d),r`, copying the result to r.
constexpr Form BITS_COPY[] = {
    {3, {BIT, M_IDX, R8}, 0xCB, 0x00, {3, -1, 0}, 1},
};

constexpr Form JP[] = {
    form(N16, 0, 0, 0xC3),
    form(COND, N16, 0, 0xC2, 3),
    form(M_HL | M_IDX0, 0, 0, 0xE9),
};

constexpr Form CALL[] = {
    form(N16, 0, 0, 0xCD),
    form(COND, N16, 0, 0xC4, 3),
};

constexpr Form RET[] = {
    form(0, 0, 0, 0xC9),
    form(COND, 0, 0, 0xC0, 3),
};

constexpr Form JR[] = {
    form(REL, 0, 0, 0x18),
    form(JRCOND, REL, 0, 0x20, 3),
};

constexpr Form DJNZ[] = {
    form(REL, 0, 0, 0x10),
};

constexpr Form RESTART[] = {
    form(RST, 0, 0, 0xC7, 0),
};

constexpr Form INTERRUPT_MODE[] = {
    form(IM, 0, 0xED, 0x46, 0),
};

// The undocumented `in f,(c)` sets only the flags; `out (c),0` writes 0.
constexpr Form IN[] = {
    form(A, PORT, 0, 0xDB),
    form(R8, M_C, 0xED, 0x40, 3),
    form(FLAGS, M_C, 0xED, 0x70),
};

constexpr Form OUT[] = {
    form(PORT, A, 0, 0xD3),
    form(M_C, R8, 0xED, 0x41, -1, 3),
    form(M_C, ZERO, 0xED, 0x71),
};

void op(int type, int value = 0) { out(type, value, 0, nullptr, 0); }

// The bytes of one instruction. Constant bytes gather into one DATA record,
// written before each expression; the count of bytes so far places `$` at
// the instruction's first byte.
class Bytes {
 public:
  void add(int byte) { buf_[n_++] = static_cast<unsigned char>(byte); }
  void flush() {
    if (n_ == 0) return;
    out(RT_DATA, 0, 0, buf_, static_cast<size_t>(n_));
    written_ += n_;
    n_ = 0;
  }
  // Writes the records of v (flushing first), with `$` the instruction start.
  bool push(const Token* v) {
    flush();
    return generate(v, -written_, false);
  }
  // An EMIT record placed `size` bytes.
  void emitted(int size) { written_ += size; }

 private:
  unsigned char buf_[8] = {};
  int n_ = 0;
  int written_ = 0;
};

// A value with a narrow range that the linker finishes: CHECK RANGE keeps
// v on the stack and stops the link with the field's message and v itself
// when v lies outside lo..hi (or off the step).
void check_range(int lo, int hi, RangeKind kind, int step = 1) {
  const unsigned char data[2] = {kind, static_cast<unsigned char>(step)};
  out(RT_CHECK_RANGE, lo, hi, data, step == 1 ? 1 : 2);
}

// The same test for a value the assembler knows, with the same message.
void check_known(const Token* v, int lo, int hi, RangeKind kind, int step = 1) {
  int n = v->value;
  if (n < lo || n > hi || (n - lo) % step != 0) error_expr(leftmost(v), "%s%i", range_message(kind), n);
}

void put_byte(Bytes& b, const Token* v) {
  if (v->type == TK_NUMBER) {
    b.add(emit_known_byte(v, leftmost(v)));
    return;
  }
  b.push(v);
  op(RT_EMIT_8BIT);
  b.emitted(1);
}

void put_word(Bytes& b, const Token* v) {
  if (v->type == TK_NUMBER) {
    if (v->value < -65536) error_expr(leftmost(v), "value underflow.");
    if (v->value > 65535) error_expr(leftmost(v), "value overflow.");
    uint32_t u = static_cast<uint32_t>(v->value);
    b.add(u & 0xff);
    b.add((u >> 8) & 0xff);
    return;
  }
  bool relocatable = b.push(v);
  op(relocatable ? RT_EMIT_16BIT_RELOCATABLE : RT_EMIT_16BIT);
  b.emitted(2);
}

// A byte that must lie in lo..hi: checked here when v is a number, by the
// linker otherwise.
void put_checked_byte(Bytes& b, const Token* v, int lo, int hi, RangeKind kind) {
  if (v->type == TK_NUMBER) {
    check_known(v, lo, hi, kind);
    b.add(v->value & 0xff);
    return;
  }
  b.push(v);
  check_range(lo, hi, kind);
  op(RT_EMIT_8BIT);
  b.emitted(1);
}

// (ix+E) and (ix-E) with E the whole rest after the sign: the tree of
// ix s R1 op2 R2 ... has s(ix, R1) at the foot of its left spine, and the
// same tree with R1 there is E. The root's node becomes s(ix, E), in
// place, as the operand holds it. Returns the sign's Token type.
int regroup_index(const Operand& mem) {
  Token* root = mem.value;
  Token* parent = nullptr;
  Token* foot = root;
  while (foot->left && foot->left->left) parent = foot, foot = foot->left;
  if (foot->left != mem.index) error_expr(mem.index, "index register expected first: %s", describe(root).c_str());
  int sign = foot->type;
  if (!parent) return sign;
  parent->left = foot->right;
  bool parens = root->parens;
  std::swap(*root, *foot);
  root->right = foot;
  foot->parens = false;
  root->parens = parens;
  return sign;
}

// The displacement of (ix+d): the index register counts as 0.
void put_displacement(Bytes& b, const Operand& mem) {
  if (!mem.value || mem.value == mem.index) {
    b.add(0);
    return;
  }
  int lo = -128, hi = 127;
  if (_syntax.index_sign_rest) [[unlikely]] {
    bool plus = regroup_index(mem) == TK_PLUS;
    lo = plus ? 0 : -128;
    hi = plus ? 127 : 0;
  }
  mem.index->type = TK_NUMBER;
  mem.index->value = 0;
  optimize(mem.value);
  put_checked_byte(b, mem.value, lo, hi, RANGE_INDEX_DISPLACEMENT);
}

// jr and djnz: the distance from the end of the instruction to the target,
// which the linker computes and checks. A number is a target address too.
void put_relative(Bytes& b, const Token* target) {
  b.push(target);
  op(RT_PUSH_CURRENT_POSITION, 1);
  op(RT_SUB);
  op(RT_EMIT_8BIT_RELATIVE);
  b.emitted(1);
}

// The opcode byte when an operand's value is part of it: bit numbers, the
// interrupt mode and the restart address. The linker checks the value
// itself, then makes the opcode of it.
void put_value_opcode(Bytes& b, int opcode, const Operand& o, Kinds kind) {
  const Token* v = o.value;
  bool known = v->type == TK_NUMBER;
  int n = v->value;
  if (kind & BIT) {
    if (known) {
      check_known(v, 0, 7, RANGE_BIT_NUMBER);
      b.add(opcode | n << 3);
      return;
    }
    b.push(v);  // opcode + 8 * n
    check_range(0, 7, RANGE_BIT_NUMBER);
    op(RT_PUSH_VALUE, 8);
    op(RT_MUL);
    op(RT_PUSH_VALUE, opcode);
    op(RT_ADD);
  } else if (kind & IM) {
    static constexpr int MODE[] = {0x00, 0x10, 0x18};
    if (known) {
      check_known(v, 0, 2, RANGE_INTERRUPT_MODE);
      b.add(opcode + MODE[n]);
      return;
    }
    b.push(v);  // opcode + 16 * n - 8 * (n / 2) gives 0x46, 0x56, 0x5e
    check_range(0, 2, RANGE_INTERRUPT_MODE);
    op(RT_PUSH_VALUE, 16);
    op(RT_MUL);
    b.push(v);
    op(RT_PUSH_VALUE, 2);
    op(RT_DIV);
    op(RT_PUSH_VALUE, 8);
    op(RT_MUL);
    op(RT_SUB);
    op(RT_PUSH_VALUE, opcode);
    op(RT_ADD);
  } else {
    if (known) {
      check_known(v, 0, 0x38, RANGE_RESTART_ADDRESS, 8);
      b.add(opcode | n);
      return;
    }
    b.push(v);  // opcode + n
    check_range(0, 0x38, RANGE_RESTART_ADDRESS, 8);
    op(RT_PUSH_VALUE, opcode);
    op(RT_ADD);
  }
  op(RT_EMIT_8BIT);
  b.emitted(1);
}

int code_of(const Operand& o, Kinds matched) {
  if (matched & (M_HL | M_IDX)) return CODE_MEM;
  if (matched & (R8 | HALF)) return o.reg->code;
  if (matched & (PAIR_SP | PAIR_AF | IDX | COND | JRCOND)) return o.reg->pair;
  return 0;
}

[[noreturn]] void refuse_pair(const Operand& bad, const Operand& with) {
  error_expr(leftmost(bad.tree), "%s cannot be combined with %s", describe(bad.tree).c_str(),
             describe(with.tree).c_str());
}

void emit_form(const OpcodeEntry& row, const Form& f, Operand* o, int count) {
  Kinds matched[MAX_OPERANDS] = {0, 0, 0};
  for (int i = 0; i < count; ++i) matched[i] = f.op[i] & o[i].kinds;
  // An index prefix turns hl, h and l of the whole instruction into the
  // index register; it cannot name both ix and iy, nor keep hl beside them.
  int prefix = 0;
  for (int i = 0; i < count; ++i) {
    if (!o[i].prefix) continue;
    if (prefix && prefix != o[i].prefix) refuse_pair(o[i], o[0]);
    prefix = o[i].prefix;
  }
  for (int i = 0; i < count; ++i) {
    if (!(matched[i] & (HALF | IDX))) continue;
    for (int j = 0; j < count; ++j)
      if (j != i && (o[j].kinds & HL_PART)) refuse_pair(o[std::max(i, j)], o[std::min(i, j)]);
  }

  Bytes b;
  if (prefix) b.add(prefix);
  int pre = f.prefix == ROW_PREFIX ? row.p3 : f.prefix;
  if (pre) b.add(pre);
  int opcode = f.opcode | (f.base == 1 ? row.p1 : f.base == 2 ? row.p2 : 0);
  const Operand* in_opcode = nullptr;  // a value that is part of the opcode
  const Operand* memory = nullptr;     // an (ix+d) operand
  for (int i = 0; i < count; ++i) {
    if (matched[i] & (BIT | IM | RST)) in_opcode = &o[i];
    else if (f.shift[i] >= 0) opcode |= code_of(o[i], matched[i]) << f.shift[i];
    if (matched[i] & M_IDX) memory = &o[i];
  }
  auto put_opcode = [&] {
    if (in_opcode) put_value_opcode(b, opcode, *in_opcode, f.op[in_opcode - o]);
    else b.add(opcode);
  };
  if (memory && pre == 0xCB) {  // DD CB d op: the displacement comes first
    put_displacement(b, *memory);
    put_opcode();
  } else {
    put_opcode();
    if (memory) put_displacement(b, *memory);
  }
  for (int i = 0; i < count; ++i) {
    if (matched[i] & N8) put_byte(b, o[i].value);
    else if (matched[i] & (N16 | ADDR)) put_word(b, o[i].value);
    else if (matched[i] & PORT) put_checked_byte(b, o[i].value, 0, 255, RANGE_PORT_NUMBER);
    else if (matched[i] & REL) put_relative(b, o[i].value);
  }
  b.flush();
}

// Classifies the operands and encodes the first form that admits them all.
// When none does, the message names the first operand that no form with
// the operands before it admits.
int encode(const Token* stmt, const OpcodeEntry& row, int count, Token** ops,
           std::initializer_list<FormList> lists) {
  validate(stmt, false, false, false, false);
  if (count > MAX_OPERANDS) error_expr(stmt, "invalid argument count.");
  Operand o[MAX_OPERANDS];
  for (int i = 0; i < count; ++i) o[i] = classify(ops[i]);
  int best = -1;
  for (FormList list : lists) {
    for (const Form& f : list) {
      if (f.count != count) continue;
      int n = 0;
      while (n < count && (f.op[n] & o[n].kinds)) ++n;
      if (n == count) {
        emit_form(row, f, o, count);
        return 0;
      }
      best = std::max(best, n);
    }
  }
  if (best < 0) error_expr(stmt, "invalid argument count.");
  const Operand& bad = o[best];
  error_expr(leftmost(bad.tree), "invalid operand for %s: %s", stmt->text.c_str(), describe(bad.tree).c_str());
}

}  // namespace

int emit_simple(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {SIMPLE});
}
int emit_ld(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {LD});
}
int emit_push_pop(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {PUSH_POP});
}
int emit_ex(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {EX});
}
int emit_alu(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {ALU});
}
int emit_add(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {ADD16, ALU});
}
int emit_adc_sbc(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {ADC_SBC16, ALU});
}
int emit_inc_dec(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {INC_DEC});
}
int emit_rotate(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {ROTATE});
}
int emit_bit(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {BITS});
}
int emit_res_set(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {BITS, BITS_COPY});
}
int emit_jp(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {JP});
}
int emit_call(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {CALL});
}
int emit_ret(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {RET});
}
int emit_jr(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {JR});
}
int emit_djnz(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {DJNZ});
}
int emit_rst(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {RESTART});
}
int emit_im(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {INTERRUPT_MODE});
}
int emit_in(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {IN});
}
int emit_out(Token* stmt, const OpcodeEntry& row, int count, Token** ops) {
  return encode(stmt, row, count, ops, {OUT});
}

int emit_intel_mnemonic(Token* stmt, const OpcodeEntry& row, int, Token**) {
  error_expr(stmt, "8080 mnemonic: %s (the Z80 writes %s)", stmt->text.c_str(), _intel_mnemonics[row.p1].z80);
}

}  // namespace krel::as

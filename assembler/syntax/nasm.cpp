// nasm's language for 16-bit code, for the 8086 assembler: its switches and
// its simple directives (bits, use16, the bracket forms, map, incbin); its
// preprocessor is nasm/preproc.cpp.
#include "diag.h"
#include "nasm/sections.h"
#include "parser.h"
#include "preproc.h"
#include "records.h"
#include "nasm/preprocessor.h"
#include "scanner.h"
#include "syntax.h"
#include "token.h"

namespace krel::as {

namespace {

constexpr int32_t cpus[] = {RT_CPU_8086, 0};

// nasm's operators, loosest first: `:` (a segment and its offset), `?:`,
// `||`, `^^`, `&&`, the comparisons, `|`, `^`, `&`, the shifts, `+ -`,
// `* / // % %%`, then the prefixes `- + ~ !`. / % >> are unsigned (records
// of 64-bit values), // %% >>> the kit's signed ones.
constexpr OperatorWord no_words[] = {{nullptr, 0}};
constexpr OperatorTable operators = [] {
  OperatorTable x{};
  x.binary[TK_COLON] = 1;
  x.binary[TK_QUESTION] = 2;
  x.binary[TK_LOGOR] = 3;
  x.binary[TK_LOGXOR] = 4;
  x.binary[TK_LOGAND] = 5;
  for (TokenType t : {TK_EQ, TK_NE, TK_LT, TK_LE, TK_GT, TK_GE, TK_SPACESHIP}) x.binary[t] = 6;
  x.binary[TK_PIPE] = 7;
  x.binary[TK_CARET] = 8;
  x.binary[TK_AMPERSAND] = 9;
  for (TokenType t : {TK_SHL, TK_SHR, TK_SAR}) x.binary[t] = 10;
  x.binary[TK_PLUS] = x.binary[TK_MINUS] = 11;
  for (TokenType t : {TK_STAR, TK_SLASH, TK_SDIV, TK_PERCENT, TK_SMOD}) x.binary[t] = 12;
  x.minus = x.complement = x.byte = 13;
  x.records[TK_SLASH] = RT_UDIV_64;
  x.records[TK_PERCENT] = RT_UMOD_64;
  x.records[TK_SHR] = RT_LSHR_64;
  x.records[TK_SDIV] = RT_DIV;
  x.records[TK_SMOD] = RT_MOD;
  x.records[TK_SAR] = RT_SHR;
  x.words = no_words;
  return x;
}();

bool at_end() { return curr_is(TK_NEWLINE) || curr_is(TK_END); }

// The end of one of the directives below: the `]` of the bracket form, then
// the line's end.
void directive_end(bool bracket) {
  if (bracket) {
    if (!curr_is(TK_RBRACKET)) error_expr(curr(), "\"]\" expected.");
    scan();
  }
  if (!at_end()) error_expr(curr(), "new line expected. [Found: '%s'(#%i)]", curr()->text.c_str(), curr()->type);
}

// Whether the current word is a directive rather than a label of its name.
bool directive_word(const char* word) {
  return curr_is(TK_NAME) && curr_is_keyword(word) && !next_is(TK_COLON) && !next_is_keyword("equ");
}

// bits 16, use16, [map ...], incbin, and any directive in brackets; the
// others of the kit's parser read inside the brackets.
bool nasm_statement(bool line_start) {
  bool bracket = line_start && curr_is(TK_LBRACKET) && next_is(TK_NAME);
  if (!bracket && (!curr_is(TK_NAME) || !line_start)) return false;
  // Only bits, use16, use32, use64, map and incbin are read here without
  // brackets: any other first letter is the parser's at once.
  if (!bracket) {
    const char c = static_cast<char>(curr()->text[0] | 0x20);
    if (c != 'b' && c != 'u' && c != 'm' && c != 'i') return false;
  }
  if (bracket) scan();
  if (directive_word("bits")) {
    scan();
    if (!curr_is(TK_NUMBER)) error_expr(curr(), "bits expected: 16");
    if (curr()->value != 16) error_expr(curr(), "bits %i not supported: the 8086 runs 16-bit code", curr()->value);
    scan();
  } else if (directive_word("use16")) {
    scan();
  } else if (directive_word("use32") || directive_word("use64")) {
    error_expr(curr(), "%s not supported: the 8086 runs 16-bit code", curr()->text.c_str());
  } else if (directive_word("map")) {
    warning_expr(curr(), "map ignored: the linker's -map writes the map");
    while (!at_end() && !(bracket && curr_is(TK_RBRACKET))) scan();
  } else if (!bracket && directive_word("incbin")) {
    return preproc_statement(line_start);
  } else if (bracket) {
    static const char* const words[] = {"section", "segment", "org", "global", "extern", "cpu", "absolute", nullptr};
    const char* const* w = words;
    while (*w && !keyword_equal(curr()->text, *w)) ++w;
    if (!*w) error_expr(curr(), "unrecognized directive [%s]", curr()->text.c_str());
    // Read by the parser, which takes the `]` at its end.
    _syntax_bracket = true;
    parse_line();
    if (_syntax_bracket) error_expr(curr(), "\"]\" expected.");
    return true;
  } else {
    return false;
  }
  directive_end(bracket);
  return true;
}

// Words nasm reads as instructions or prefixes in 16-bit code that the
// kit has no 8086 or 80186 form for (or, `jecxz`, another one), and words
// nasm does not know that the kit's own table holds (`jcxe`).
constexpr const char* foreign_words[] = {
    "a16", "a32", "o16", "o32", "jecxz", "jcxe", "jrcxz",
    "cdq", "cwde", "cdqe", "cqo", "pushad", "popad", "pushfd", "popfd", "pushaw", "popaw",
    "pushfw", "popfw", "iretd", "iretw", "cmpsd", "lodsd", "movsd", "stosd", "scasd", "insd", "outsd",
    "movzx", "movsx", "movsxd", "bsf", "bsr", "bt", "btc", "btr", "bts", "bswap", "shld", "shrd",
    "lfs", "lgs", "lss", "xadd", "cmpxchg", "cmpxchg8b", "cpuid", "rdtsc", "rdmsr", "wrmsr",
    "rdpmc", "clts", "invd", "wbinvd", "invlpg", "ud0", "ud1", "ud2", "rsm", "pause", "emms",
    "lfence", "mfence", "sfence", "sysenter", "sysexit", "syscall", "sysret", "arpl", "lar",
    "lsl", "lgdt", "lidt", "lldt", "lmsw", "ltr", "sgdt", "sidt", "sldt", "smsw", "str", "verr",
    "verw", "loadall", "salc", "setalc", "icebp", "int1", "int01", "hint_nop0",
    "seto", "setno", "setb", "setc", "setnae", "setnb", "setnc", "setae", "sete", "setz",
    "setne", "setnz", "setbe", "setna", "setnbe", "seta", "sets", "setns", "setp", "setpe",
    "setnp", "setpo", "setl", "setnge", "setnl", "setge", "setle", "setng", "setnle", "setg",
    "cmovo", "cmovno", "cmovb", "cmovc", "cmovnae", "cmovnb", "cmovnc", "cmovae", "cmove",
    "cmovz", "cmovne", "cmovnz", "cmovbe", "cmovna", "cmovnbe", "cmova", "cmovs", "cmovns",
    "cmovp", "cmovpe", "cmovnp", "cmovpo", "cmovl", "cmovnge", "cmovnl", "cmovge", "cmovle",
    "cmovng", "cmovnle", "cmovg",
    "fwait", "finit", "fninit", "fclex", "fnclex", "fnop", "fld1", "fldz", "fldpi", "fldl2e",
    "fldl2t", "fldlg2", "fldln2", "fabs", "fchs", "fsqrt", "fsin", "fcos", "fsincos", "fptan",
    "fpatan", "f2xm1", "fyl2x", "fyl2xp1", "fscale", "frndint", "fxtract", "fprem", "fprem1",
    "ftst", "fxam", "fcompp", "fucompp", "fdecstp", "fincstp", "feni", "fneni", "fdisi",
    "fndisi", "fsetpm", "fld", "fst", "fstp", "fild", "fist", "fistp", "fbld", "fbstp", "fadd",
    "faddp", "fiadd", "fsub", "fsubp", "fsubr", "fsubrp", "fisub", "fisubr", "fmul", "fmulp",
    "fimul", "fdiv", "fdivp", "fdivr", "fdivrp", "fidiv", "fidivr", "fcom", "fcomp", "ficom",
    "ficomp", "fucom", "fucomp", "fxch", "ffree", "fldcw", "fstcw", "fnstcw", "fstsw",
    "fnstsw", "fldenv", "fstenv", "fnstenv", "frstor", "fsave", "fnsave", "fcomi", "fcomip",
    "fucomi", "fucomip", "fcmovb", "fcmove", "fcmovbe", "fcmovu", "fcmovnb", "fcmovne",
    "fcmovnbe", "fcmovnu", "fisttp", "xlatb16", nullptr,
};

// nasm's names of the two levels (the others are 80286 and later).
constexpr const char* cpu_names[] = {"8086", "186", nullptr};

// nasm writes a line's prefixes in a fixed order whatever the order of the
// source: repeat, then lock, then the segment override.
int prefix_slot(int byte) {
  switch (byte) {
    case 0xF2:
    case 0xF3: return 0;
    case 0xF0: return 1;
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E: return 2;
    default: return -1;
  }
}

constexpr Syntax nasm = [] {
  Syntax s;
  s.fold_case = true;
  s.radix_letters = true;
  s.plain_strings = true;
  s.wide_names = true;
  s.dollar_at_statement = true;
  s.int3_long = true;
  s.own_lines_off = true;
  s.statement = nasm_statement;
  s.directive = nasm_sections_directive;
  s.begin = nasm_sections_begin;
  s.lone_equals = true;
  // Operands, encodings and processor levels.
  s.optimize_default = true;
  s.shortest_always = true;
  s.short_loops_only = true;
  // No cpu line: the 80186 instructions and the 80386's near conditional
  // jump, as nasm takes them for 16-bit code (the back end's level 2).
  s.cpu_level_start = 2;
  s.strict_cpu = true;
  s.cpu_names = cpu_names;
  s.foreign_words = foreign_words;
  s.registers_anywhere = true;
  s.prefix_slot = prefix_slot;
  s.operand_sizes = true;
  s.colon_far = true;
  s.select_passes = true;
  // The preprocessor.
  s.line = nasm_pp_line;
  s.name = nasm_pp_name;
  s.line_text = nasm_pp_line_text;
  s.reset = nasm_pp_reset;
  s.source_end = nasm_pp_source_end;
  s.refuse_in_link_branch = nasm_pp_refuse_in_link_branch;
  s.operators = &operators;
  s.values_64 = true;
  return s;
}();

}  // namespace

extern const SyntaxRow syntax_nasm = {"nasm", cpus, true, nasm};

}  // namespace krel::as

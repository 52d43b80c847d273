// Syntaxes: the ways of reading a source that -syntax chooses from. The back
// ends, the object format and the linker are the same for all of them; what
// differs is the record of switches below, which the scanner and the parser
// consult at the few points where the languages part, and the tables a
// syntax brings (alias rows for directives, its operators). A syntax is a
// file or a folder beside this one.
#pragma once
#include <cstdint>
#include <string_view>

namespace krel::as {

struct Token;

// Handles a line of the syntax's own macro language or preprocessor at the
// current Token, with its end check, as preproc_statement does for the
// kit's own directives; false when the Token starts none of its lines. The
// parser calls it before it reads a statement; line_start as for
// preproc_statement.
using SyntaxLineHook = bool (*)(bool line_start);
// Offered each name the scanner makes (line_start: the first Token of its
// line): true when the syntax put a text in its place on the source stack
// (a single-line or multi-line macro's expansion), which is then read
// instead.
using SyntaxNameHook = bool (*)(Token& name, bool line_start);
// Called as the scanner starts a line: may read the line from the source
// and put the text it stands for on the stack (a macro body's line with its
// parameters replaced).
using SyntaxLineTextHook = void (*)();

// A syntax's operators, as data: how tightly each binary operator binds,
// the levels of its prefix operators, the records the linker computes
// them with, and operators spelled as words.
struct OperatorWord {
  const char* word;  // in any letter case
  int32_t type;      // the TokenType it stands for; OP_HIGH, OP_LOW for those
};
inline constexpr int32_t OP_HIGH = -1, OP_LOW = -2;
inline constexpr int OPERATOR_TYPES = 64;  // TokenTypes below this
struct OperatorTable {
  int8_t binary[OPERATOR_TYPES];  // binding of a binary operator, higher binds tighter; 0: none
  int8_t minus, complement, byte;  // levels of unary -, of ~ (and NOT), of HIGH and LOW
  uint8_t records[OPERATOR_TYPES]; // the record of an operator, if not the kit's; 0: the kit's
  const OperatorWord* words;       // ended by a null word
  // Where another assembler of the syntax reads a prefix operator's operand
  // further: a binary operator of this level or tighter (but looser than
  // the prefix itself) right after the operand of unary - or of HIGH and
  // LOW warns; 0: none.
  int8_t minus_differs_from, byte_differs_from;
};

// A constant that a syntax defines before the source does.
struct PresetName {
  const char* name;
  int32_t value;
};

// The switches of a syntax. Every field's zero value is the kit's own
// syntax, so the record that a run starts with reads today's language and
// a switch costs the default path a load and a test.
//
// Where switches are to come: in the scanner, the letter case of
// instruction words, registers and directives; the number forms (suffixes,
// prefixes, what a leading 0 means); the string quotes and their escapes;
// what `$` means; the byte order of a character constant. In the parser,
// the spellings of directives (alias rows), the operator table with its
// precedence, and whether the kit's own line directives are read beside the
// syntax's macro language.
struct Syntax {
  // The syntax's macro language or preprocessor; null: only the kit's own.
  SyntaxLineHook line = nullptr;

  // Sections and origin (org, section, align): the syntax's own directives,
  // tried at a statement's first name before the kit's; true when one took
  // the statement (the end check is the parser's).
  bool (*directive)() = nullptr;
  // The records a module of the syntax begins with, and the reset of the
  // state its directives keep; called at the start of every assembly.
  void (*begin)() = nullptr;

  // The lexical level, labels and the simple directives.
  // Mnemonics, prefixes and registers in any letter case (folded to the
  // tables' lower case); labels keep theirs.
  bool fold_case = false;
  // Numbers take the prefixes 0x 0h $ 0b 0y 0o 0q 0d 0t and the suffixes
  // h x b y o q d t, `_` between digits; a leading 0 is decimal.
  bool radix_letters = false;
  // All of ' " ` quote strings (a quoted TK_NUMBER whose text holds the
  // bytes); only ` takes escapes; a character constant is little-endian;
  // in dw and dd a string is padded to the unit.
  bool plain_strings = false;
  // Names take $ # @ ~ ? as well; `..` names (`..@x`) and equ names
  // open no scope for local labels; one label per line.
  bool wide_names = false;
  // `$` is the start of the line's statement, not the end of its field.
  bool dollar_at_statement = false;
  // `int 3` is the two-byte form.
  bool int3_long = false;
  // The kit's own line directives (include, if, macro, error, rb, rw, rd,
  // ds, ...) are not read: their words are names as the syntax reads them.
  bool own_lines_off = false;
  // The syntax's simple directives (bits, use16, bracket forms, ...), as
  // the line hook; null: none.
  SyntaxLineHook statement = nullptr;

  // The preprocessor's part.
  // Macros that the scanner expands inside lines; null: none.
  SyntaxNameHook name = nullptr;
  SyntaxLineTextHook line_text = nullptr;
  // Forgets the preprocessor's names and blocks (start of a run).
  void (*reset)() = nullptr;
  // The end of the entry on top of the source stack (a file or an
  // expansion), where its blocks must be closed.
  void (*source_end)() = nullptr;
  // Stops at the innermost condition of the syntax's own that the linker
  // decides, for a statement that may not stand in such a branch; returns
  // when there is none.
  void (*refuse_in_link_branch)() = nullptr;

  // Expressions and constants of the classic syntax.
  // The operators; null: the kit's own.
  const OperatorTable* operators = nullptr;
  // Values are 16 bits without sign: each result of a fold is cut to them,
  // a byte field takes the low 8 bits (warning when the high 8 are neither
  // 0 nor 0xFF), and the object file says so to the linker.
  bool word_values = false;
  // `=` alone is a Token (TK_EQ): a comparison, and the assignment of a
  // name that may be set again.
  bool lone_equals = false;
  // The words after a name that give it a value it may be given again
  // (as equ does); null: none. An equ name is then defined once.
  const char* const* set_words = nullptr;
  // Names defined unless the source defines them (TRUE, FALSE), ended by a
  // null name; null: none.
  const PresetName* presets = nullptr;

  // The lexical level and the directives of the period's assemblers:
  // Makes the Token that begins at the reader's current char, before the
  // kit's scanner; false leaves the char to it (operators, line ends).
  bool (*token)(Token& t) = nullptr;
  // Names compare without letter case: the scanner gives them in upper
  // case, and the mnemonics are looked up so.
  bool upper_names = false;
  // Labels without a colon only in the first column (the statement hook
  // reads them); the kit's warnings about bare words are not given.
  bool column_labels = false;
  // More words that open a conditional block, for the lines a skipped
  // block passes over (each may also be written with a leading dot); null
  // ends them.
  const char* const* if_words = nullptr;

  // Operands and fields the period assemblers read otherwise.
  // (ix+E) and (ix-E) take the whole rest E after the sign as the
  // displacement's magnitude (ix-1+2 is ix-3): E in 0..127 after +, in
  // 0..128 after -.
  bool index_sign_rest = false;
  // The fill of a reservation in quotes is one character.
  bool fill_one_char = false;

  // Operands, encodings and processor levels (8086).
  // -O unless -O0 is given.
  bool optimize_default = false;
  // Displacements and conditional jumps take their shortest form also under
  // -O0 (immediates and jmp keep their long forms there).
  bool shortest_always = false;
  // loop, jcxz and the like have only their short form.
  bool short_loops_only = false;
  // The processor level before any cpu line (0: the back end's first name).
  int32_t cpu_level_start = 0;
  // Instruction words of the language that the kit does not read (80386
  // and later, the FPU) or reads otherwise (`jecxz`), ended by a null: a
  // statement that begins with one stops rather than read it as a label.
  const char* const* foreign_words = nullptr;
  // The names a cpu line takes, ended by a null (null: every name of the
  // back end); another stops.
  const char* const* cpu_names = nullptr;
  // Every 80186 instruction needs that level, also those the kit's own
  // syntax takes for the 8086 (pusha, outsb).
  bool strict_cpu = false;
  // Pointer registers anywhere in the sum of a bracket (`[table+bx]`).
  bool registers_anywhere = false;
  // A segment register and a colon at the start of a bracket
  // (`[es:di]`) is the segment override prefix; a line's prefixes are
  // written in the order of their slots: the slot (0..) of a prefix byte,
  // -1 for a byte without one. Null: each prefix as it is written.
  int (*prefix_slot)(int byte) = nullptr;
  // Size keywords stand before each operand and inside its brackets, and
  // `strict` keeps the size written (`add di, byte 16`, `[word bp-60h]`).
  bool operand_sizes = false;
  // The linker settles the encodings it chooses as nasm's passes do
  // (SELECT_PASSES), which at the edges of short reach may keep a longer
  // form than the shortest layout that holds.
  bool select_passes = false;
  // `jmp SEG:OFF` and `call SEG:OFF` are far without the keyword (and
  // refuse it), loops refuse `short`, and a number as a jump target is an
  // address, not the displacement; its jump takes the long form, as a
  // target outside the section does.
  bool colon_far = false;

  // nasm's expressions (with its operators in the table above).
  // Values of 64 bits: / and % unsigned, >> logical, comparisons by the
  // sign of the difference, the scanner's operators || ^^ && <=> // %% <<<
  // >>> ? ! = <>, and the object file says so to the linker (VALUES 64).
  bool values_64 = false;
};

// One row of the table of syntaxes.
struct SyntaxRow {
  const char* name;     // as -syntax writes it
  const int32_t* cpus;  // the processors served (their RT_CPU_* record types), ended by 0
  bool ready;           // false while the syntax cannot yet read its language
  Syntax syntax;
};

// The rows, each defined in its syntax's own file; ended by a null.
extern const SyntaxRow* const _syntax_rows[];
extern const SyntaxRow syntax_krel, syntax_nasm, syntax_classic;

// Set by a syntax's statement hook while it reads a directive written in
// brackets (`[section .data]`): the parser takes the `]` at its end.
extern bool _syntax_bracket;

// The switches of the run, krel's until syntax_select.
extern Syntax _syntax;
// -alocal: a label that begins with `_` is local to the label before it,
// in a syntax whose scanner reads names so (its token hook).
extern bool _syntax_alocal;

// The row named name (exactly) that serves the processor cpu and is ready,
// or null.
const SyntaxRow* syntax_find(std::string_view name, int32_t cpu);
// Chooses the syntax of the run from -syntax NAME; a name that this
// assembler does not read stops with "syntax not supported: NAME".
void syntax_select(const char* name);

}  // namespace krel::as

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

// Handles a line of the syntax's own macro language or preprocessor at the
// current Token, with its end check, as preproc_statement does for the
// kit's own directives; false when the Token starts none of its lines. The
// parser calls it before it reads a statement; line_start as for
// preproc_statement.
using SyntaxLineHook = bool (*)(bool line_start);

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
  // A displacement whose width the linker chooses counts as in the layout
  // with its long form, as nasm's passes, which start from that form, count
  // it (an immediate or a short jump still counts in its own layout).
  bool choose_from_long = false;
  // `jmp SEG:OFF` and `call SEG:OFF` are far without the keyword (and
  // refuse it), loops refuse `short`, and a number as a jump target is an
  // address, not the displacement; its jump takes the long form, as a
  // target outside the section does.
  bool colon_far = false;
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

// The switches of the run, krel's until syntax_select.
extern Syntax _syntax;

// The row named name (exactly) that serves the processor cpu and is ready,
// or null.
const SyntaxRow* syntax_find(std::string_view name, int32_t cpu);
// Chooses the syntax of the run from -syntax NAME; a name that this
// assembler does not read stops with "syntax not supported: NAME".
void syntax_select(const char* name);

}  // namespace krel::as

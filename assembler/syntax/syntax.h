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

  // Macro-language hooks (the classic syntax's macros). source_end: an
  // included file or a macro expansion ends (called before its source
  // closes, its blocks checked); reset: a run starts. Null: nothing to do.
  void (*source_end)() = nullptr;
  void (*reset)() = nullptr;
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

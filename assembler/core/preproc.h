// Source directives: include and incbin, conditional assembly, macros, and
// the names that -D defines. They act on what the next lines are read from.
#pragma once
#include <cstdint>
#include <string>
#include "token.h"

namespace krel::as {

// Handles a line-level directive at the current Token (include, incbin,
// if/elif/else/endif/ifdef/ifndef, macro, a macro call) with its end check;
// false when the Token starts none of them. Conditionals and macro
// definitions only begin a line (line_start), since skipped lines are read
// for their first word only; include, incbin and calls may follow a label.
bool preproc_statement(bool line_start);
// Whether a macro is defined. While none is, only a name that begins with
// i, e or m (as every directive word does) and is not three chars long (as
// none of them is, but most mnemonics with those letters are) can start a
// statement here: preproc_may_start tells the rest inline, and the parser
// asks it before preproc_statement.
extern bool _preproc_has_macros;
inline bool preproc_may_start(const Token* t) {
  if (t->type != TK_NAME) return false;
  if (_preproc_has_macros) return true;
  char first = static_cast<char>(t->text[0] | 0x20);
  return (first == 'i' || first == 'e' || first == 'm') && t->text.size() != 3;
}
// The lines of a syntax's own conditionals, at their directive word: if
// (negated: the block is assembled when the value is 0) with a condition
// read as the kit's if reads it; a block whose decision is known; an error
// line with its text (a record in a branch that the linker decides).
void preproc_if(bool negated);
void preproc_open_block(const Token* at, bool taken);
void preproc_error_line(const Token* at, const std::string& text);
// Start of a run: no macros, no open blocks, no defined names.
void preproc_reset();
// The end of an included file or a macro expansion (its blocks must close).
void parse_source_end();
// A macro expansion left early (a syntax's exitm): the blocks opened in
// the source on top of the stack close with it; one whose branch is the
// linker's stops at its condition.
void preproc_close_source_blocks();
// A stretch of statements that the linker repeats as many times as a value
// known only at link time: while it is open, what a link-time branch
// refuses stops at `at` with "condition known only at link time: TEXT".
void preproc_link_region_open(const Token* at, const std::string& text);
void preproc_link_region_close();
// The end of the source file.
void preproc_finish();
// -D NAME=VALUE: kept for every run; written and defined before line 1.
void preproc_define(const std::string& name, int32_t value);
void preproc_apply_defines();
// Whether `times` is being parsed: line-level directives are refused there.
extern int _times_depth;
// Open blocks with a branch that the linker decides (a condition known only
// at link time). While one is, a statement that defines a name or changes
// what the assembler knows (a label, equ, section, global, extern, include,
// a macro definition) stops at that condition's line.
extern int _link_branches;
[[noreturn]] void preproc_refuse_in_link_branch();
inline void preproc_check_link_branch() {
  if (_link_branches) [[unlikely]]
    preproc_refuse_in_link_branch();
}

}  // namespace krel::as

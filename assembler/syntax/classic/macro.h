// The period's macro language for the classic syntax: MACRO/ENDM, LOCAL,
// EXITM, REPT, IRP and IRPC, read before the statement parser.
#pragma once

namespace krel::as {

// The syntax's line hook: a macro definition, a repetition block, EXITM,
// LOCAL or a macro call at the current Token.
bool classic_macro_line(bool line_start);
// An expansion of this language ends (its end record, its frame).
void classic_macro_source_end();
// A run starts: no macros, no expansions.
void classic_macro_reset();

}  // namespace krel::as

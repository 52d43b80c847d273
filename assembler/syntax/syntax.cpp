// The table of syntaxes and the choice of one.
#include "syntax.h"
#include "cpu.h"
#include "diag.h"

namespace krel::as {

const SyntaxRow* const _syntax_rows[] = {&syntax_krel, &syntax_nasm, &syntax_classic, nullptr};

Syntax _syntax;
bool _syntax_alocal = false;
bool _syntax_bracket = false;

const SyntaxRow* syntax_find(std::string_view name, int32_t cpu) {
  for (const SyntaxRow* const* row = _syntax_rows; *row; ++row) {
    if ((*row)->name != name || !(*row)->ready) continue;
    for (const int32_t* c = (*row)->cpus; *c; ++c)
      if (*c == cpu) return *row;
  }
  return nullptr;
}

void syntax_select(const char* name) {
  const SyntaxRow* row = syntax_find(name, _cpu);
  if (!row) error("syntax not supported: %s", name);
  _syntax = row->syntax;
}

}  // namespace krel::as

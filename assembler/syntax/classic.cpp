// The shared conventions of the period's 8080, 8085 and Z80 assemblers.
#include "classic_lex.h"
#include "records.h"
#include "syntax.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8080, RT_CPU_8085, RT_CPU_Z80, 0};
}  // namespace

extern const SyntaxRow syntax_classic = {"classic", cpus, true, [] {
                                           Syntax s;
                                           // The lexical level and the directives.
                                           s.token = classic_lex_token;
                                           s.upper_names = true;
                                           s.directives = classic_lex_directives;
                                           s.if_words = _classic_if_words;
                                           return s;
                                         }()};

}  // namespace krel::as

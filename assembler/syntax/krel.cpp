// The kit's own syntax, the default: every switch at its zero value.
#include "records.h"
#include "syntax.h"

namespace krel::as {

namespace {
constexpr int32_t cpus[] = {RT_CPU_8080, RT_CPU_8085, RT_CPU_Z80, RT_CPU_8086, 0};
}  // namespace

extern const SyntaxRow syntax_krel = {"krel", cpus, true, {}};

}  // namespace krel::as

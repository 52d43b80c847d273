// What the front end knows of a processor: the tables that each back end
// defines. Tables end with a row whose name is null.
#pragma once
#include <cstdint>
#include "parser.h"
#include "token.h"

namespace krel::as {

extern const int32_t _cpu;
extern const RegisterEntry* const _regs;
extern const OpcodeEntry* const _prefix;
extern const OpcodeEntry* const _opcode;

// The processor names that the `cpu` directive takes (compared ignoring
// case), each with the level it sets; the first row is the default. Ended by
// a row whose name is null.
struct CpuName {
  const char* name;
  int32_t level;
};
extern const CpuName* const _cpu_names;
// The level of the last `cpu` line, which the Encoders read.
extern int32_t _cpu_level;

}  // namespace krel::as

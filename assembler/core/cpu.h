// What the front end knows of a processor: four tables that each back end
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

}  // namespace krel::as

// Entry of the linker: command line, help text, the pass order and the
// symbol file; toint reads the numeric values of the command line.
#pragma once
#include <cstdint>

namespace krel::link {

// Runs a whole link from a fresh state; returns 0 on success.
int link_main(int argc, char** argv);
[[noreturn]] void help();
int32_t toint(const char* text);
// Reads an option value that must be one whole number in a form of the
// source language (decimal, 0x/0o/0b prefixes, a leading 0 for octal, a
// hexadecimal h suffix), with an optional minus sign and nothing else.
// False when it is no such number or its magnitude exceeds 32 bits.
bool option_number(const char* text, int64_t* value);

}  // namespace krel::link

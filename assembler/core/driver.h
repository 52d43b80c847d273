// Assembler entry: command line, then one assembly.
#pragma once

namespace krel::as {

int driver_main(int argc, char** argv);

}  // namespace krel::as

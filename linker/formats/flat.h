// The flat image placement that the bin and hex formats share: text from its
// start, zero bytes up to the data start, data; bss placed but never written.
#pragma once
#include <cstdint>

namespace krel::link {

void flat_help_arguments();
// Handles "-text", "-data", "-bss" and "-align"; false for anything else.
bool flat_parse_arg(int argc, char** argv, int& index);
// Places the sections, runs the three targets, stores the linker symbols;
// in the output pass the image's bytes go out through the image writer.
void flat_process(int pass);
// Where the image of the last placement begins: the start of text, or the
// origin before it when text is aligned past it.
int64_t flat_image_start();

}  // namespace krel::link

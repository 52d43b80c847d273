// nasm's org, section/segment, align and alignb, for the nasm syntax's
// switch record.
#pragma once

namespace krel::as {

// Takes the statement when it is one of the directives; false otherwise.
bool nasm_sections_directive();
// Resets the directives' state and writes nasm's default section alignment.
void nasm_sections_begin();

}  // namespace krel::as

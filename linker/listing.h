// The listing of a link (-lst FILE): every source line that wrote bytes, with
// its final address, its bytes and its text read from the source file.
#pragma once
#include <cstdint>

namespace krel::link {

// Whether a listing was asked for; the interpreter reports bytes only then.
extern bool _listing;

// Creates the listing's output beside its path ("can't create file: %s").
void lst_open(const char* path);
// The bytes that the output pass writes for the source line at file:line
// (line as the POSITION record holds it) at address at; times > 1 when the
// line is repeated by times (only its first round is reported).
void lst_bytes(const char* file, int line, int64_t at, const uint8_t* bytes, int count, int64_t times);
// A reservation (or a gap of org) of count bytes of fill written at at.
void lst_reserve(const char* file, int line, int64_t at, int64_t count, int64_t times, int fill);
// A new module starts: its line numbers count afresh.
void lst_module();
// Writes the listing; committed with the image.
void lst_write();
// Forgets everything (a fresh link in-process).
void lst_clear();

}  // namespace krel::link

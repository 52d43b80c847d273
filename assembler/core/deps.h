// Dependency file of an assembly: the object file and every file the
// source reader opened, in the make format that build tools read back.
#pragma once

namespace krel::as {

// Writes "object: source include..." to path, as an output that the next
// out_close commits with the object file; an error ends the run.
void deps_write(const char* path, const char* object);

}  // namespace krel::as

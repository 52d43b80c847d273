// Writer of the output image: the one file that the output pass fills.
// The image is bounded (IMAGE_LIMIT) so that no input can make it huge.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

namespace krel::link {

// Far above the 64 KiB of the 8080/8085 and the 1 MiB of the 8086, small
// enough that a hostile start or reservation cannot fill a disk.
inline constexpr int64_t IMAGE_LIMIT = 16 * 1024 * 1024;

// The image goes to a temporary that replaces the target when the run ends
// well (outfile_commit_all); out_close only finishes and checks it.
void out_open(const char* path);
void out_close();
void outb(int value);
void outw(int value);
void out(const void* data, int length);
// A format that encodes the image (Intel HEX) has its bytes collected here
// instead of written (none: write again), then writes its text to the stream.
void out_capture(std::vector<uint8_t>* into);
std::FILE* out_stream();

}  // namespace krel::link

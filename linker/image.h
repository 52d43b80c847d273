// Writer of the output image: the one file that the output pass fills.
// The image is bounded (IMAGE_LIMIT) so that no input can make it huge.
#pragma once
#include <cstddef>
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
// The image's bytes gather in a buffer and reach the stream in large writes:
// most writes are of one or two bytes, and those that fit go there inline.
inline constexpr size_t OUT_BUFFER = 1 << 16;
extern uint8_t _out_buf[OUT_BUFFER];
extern size_t _out_buf_used;
extern int64_t _out_size;
extern std::vector<uint8_t>* _out_capture;
void out_slow(const void* data, int length);
inline void out(const void* data, int length) {
  auto n = static_cast<size_t>(length);
  if (length > 0 && !_out_capture && _out_buf_used + n <= OUT_BUFFER && n <= 8 &&
      _out_size + length <= IMAGE_LIMIT) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t* dst = _out_buf + _out_buf_used;
    for (size_t i = 0; i < n; i++) dst[i] = bytes[i];
    _out_buf_used += n;
    _out_size += length;
    return;
  }
  out_slow(data, length);
}
// A format that encodes the image (Intel HEX) has its bytes collected here
// instead of written (none: write again), then writes its text to the stream.
void out_capture(std::vector<uint8_t>* into);
std::FILE* out_stream();

}  // namespace krel::link

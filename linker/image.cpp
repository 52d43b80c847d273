// Output image writer: a buffered byte stream that counts what it wrote and
// refuses to grow the image beyond IMAGE_LIMIT.
#include "image.h"
#include <cstdio>
#include "diag.h"

namespace krel::link {

static std::FILE* _out = nullptr;
static int64_t _out_size = 0;
static char _out_buffer[1 << 16];

void out_open(const char* path) {
  if (_out) std::fclose(_out);
  _out = std::fopen(path, "wb");
  if (!_out) error("can't create file: %s", path);
  std::setvbuf(_out, _out_buffer, _IOFBF, sizeof _out_buffer);
  _out_size = 0;
}

void out_close() {
  if (_out) std::fclose(_out);
  _out = nullptr;
}

static void out_grow(int64_t count) {
  if (_out_size + count > IMAGE_LIMIT) {
    // Keep what was written, as after every other error.
    std::fflush(_out);
    error("image too large, limit is 16 MiB.");
  }
  _out_size += count;
}

void outb(int value) {
  out_grow(1);
  std::fputc(value & 0xff, _out);
}

void outw(int value) {
  out_grow(2);
  std::fputc(value & 0xff, _out);
  std::fputc((static_cast<unsigned>(value) >> 8) & 0xff, _out);
}

void out(const void* data, int length) {
  if (length <= 0) return;
  out_grow(length);
  std::fwrite(data, 1, static_cast<size_t>(length), _out);
}

}  // namespace krel::link

// Output image writer: a buffered byte stream that counts what it wrote and
// refuses to grow the image beyond IMAGE_LIMIT.
#include "image.h"
#include <cstdio>
#include <cstring>
#include "diag.h"
#include "outfile.h"

namespace krel::link {

// The image replaces its target only when the whole link succeeded.
static OutFile _image;
static std::FILE* _out = nullptr;
int64_t _out_size = 0;
std::vector<uint8_t>* _out_capture = nullptr;
uint8_t _out_buf[OUT_BUFFER];
size_t _out_buf_used = 0;

static void out_flush() {
  if (_out_buf_used != 0 && _out) std::fwrite(_out_buf, 1, _out_buf_used, _out);
  _out_buf_used = 0;
}

void out_capture(std::vector<uint8_t>* into) { _out_capture = into; }
std::FILE* out_stream() {
  out_flush();
  return _out;
}

void out_open(const char* path) {
  if (!_image.open(path)) error("can't create file: %s", path);
  _out = _image.stream();
  _out_size = 0;
  _out_buf_used = 0;
}

void out_close() {
  out_flush();
  _out = nullptr;
  if (!_image.close()) error("can't write file: %s", _image.path());
}

static void out_grow(int64_t count) {
  if (_out_size + count > IMAGE_LIMIT) error("image too large, limit is 16 MiB.");
  _out_size += count;
}

void outb(int value) {
  out_grow(1);
  if (_out_capture) _out_capture->push_back(static_cast<uint8_t>(value));
  else {
    if (_out_buf_used == sizeof _out_buf) out_flush();
    _out_buf[_out_buf_used++] = static_cast<uint8_t>(value);
  }
}

void outw(int value) {
  outb(value);
  outb(static_cast<int>(static_cast<unsigned>(value) >> 8));
}

// Every write that out() does not place inline: the capture, a full buffer,
// a long write, the image's limit.
void out_slow(const void* data, int length) {
  if (length <= 0) return;
  out_grow(length);
  if (_out_capture) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    _out_capture->insert(_out_capture->end(), bytes, bytes + length);
    return;
  }
  auto n = static_cast<size_t>(length);
  if (_out_buf_used + n > sizeof _out_buf) out_flush();
  if (n > sizeof _out_buf) {
    std::fwrite(data, 1, n, _out);
    return;
  }
  std::memcpy(_out_buf + _out_buf_used, data, n);
  _out_buf_used += n;
}

}  // namespace krel::link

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
static int64_t _out_size = 0;
static std::vector<uint8_t>* _capture = nullptr;
// The image's bytes gather here and reach the stream in large writes: most
// writes are of one or two bytes.
static uint8_t _buf[1 << 16];
static size_t _buf_used = 0;

static void out_flush() {
  if (_buf_used != 0 && _out) std::fwrite(_buf, 1, _buf_used, _out);
  _buf_used = 0;
}

void out_capture(std::vector<uint8_t>* into) { _capture = into; }
std::FILE* out_stream() {
  out_flush();
  return _out;
}

void out_open(const char* path) {
  if (!_image.open(path)) error("can't create file: %s", path);
  _out = _image.stream();
  _out_size = 0;
  _buf_used = 0;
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
  if (_capture) _capture->push_back(static_cast<uint8_t>(value));
  else {
    if (_buf_used == sizeof _buf) out_flush();
    _buf[_buf_used++] = static_cast<uint8_t>(value);
  }
}

void outw(int value) {
  outb(value);
  outb(static_cast<int>(static_cast<unsigned>(value) >> 8));
}

void out(const void* data, int length) {
  if (length <= 0) return;
  out_grow(length);
  if (_capture) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    _capture->insert(_capture->end(), bytes, bytes + length);
    return;
  }
  auto n = static_cast<size_t>(length);
  if (_buf_used + n > sizeof _buf) out_flush();
  if (n > sizeof _buf) {
    std::fwrite(data, 1, n, _out);
    return;
  }
  // Most writes are of an instruction's few bytes: no call for them.
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (n <= 8) {
    for (size_t i = 0; i < n; i++) _buf[_buf_used + i] = bytes[i];
  } else {
    std::memcpy(_buf + _buf_used, bytes, n);
  }
  _buf_used += n;
}

}  // namespace krel::link

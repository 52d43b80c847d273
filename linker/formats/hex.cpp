// Intel HEX output format: the flat binary image, byte for byte at the same
// addresses, as data records of -reclen bytes with extended linear address
// records where it passes 64 KiB, an optional start record, the end record.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include "diag.h"
#include "driver.h"
#include "flat.h"
#include "format.h"
#include "image.h"
#include "interp.h"
#include "objects.h"
#include "records.h"
#include "sections.h"
#include "symbols.h"

namespace krel::link {

namespace {

int _reclen = 16;
const char* _entry = nullptr;  // symbol of the start record, or none

// One record: ":", count, address, type, data, checksum, in upper-case hex.
void hex_record(std::FILE* f, int type, uint32_t address, const uint8_t* data, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  char line[1 + 2 * (4 + 255 + 1) + 2];
  size_t at = 0;
  unsigned sum = 0;
  line[at++] = ':';
  auto put = [&](unsigned byte) {
    byte &= 0xFF;
    sum += byte;
    line[at++] = digits[byte >> 4];
    line[at++] = digits[byte & 0xF];
  };
  put(static_cast<unsigned>(count));
  put(address >> 8);
  put(address);
  put(static_cast<unsigned>(type));
  for (size_t i = 0; i < count; i++) put(data[i]);
  put(0x100 - (sum & 0xFF));
  line[at++] = '\n';
  std::fwrite(line, 1, at, f);
}

void hex_word_record(std::FILE* f, int type, uint32_t value, int bytes) {
  uint8_t data[4];
  for (int i = 0; i < bytes; i++) data[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  hex_record(f, type, 0, data, static_cast<size_t>(bytes));
}

// The image at its addresses: text start first, and in an image that passes
// 0xFFFF an extended linear address before the first record of every page;
// no record crosses a page.
void hex_write(std::FILE* f, const std::vector<uint8_t>& image, uint64_t base) {
  bool paged = base + image.size() > 0x10000;
  int64_t page = -1;
  size_t off = 0;
  while (off < image.size()) {
    uint64_t address = base + off;
    if (paged && static_cast<int64_t>(address >> 16) != page) {
      page = static_cast<int64_t>(address >> 16);
      hex_word_record(f, 0x04, static_cast<uint32_t>(page), 2);
    }
    size_t count = static_cast<size_t>(_reclen);
    if (count > image.size() - off) count = image.size() - off;
    size_t room = 0x10000 - static_cast<size_t>(address & 0xFFFF);
    if (count > room) count = room;
    hex_record(f, 0x00, static_cast<uint32_t>(address & 0xFFFF), image.data() + off, count);
    off += count;
  }
}

// Start record: segment and offset for 8086 programs (segment 0 while the
// entry lies in the first 64 KiB), a linear address otherwise.
void hex_entry(std::FILE* f) {
  if (!_objs || !consts_exists(_objs, _entry)) error("entry symbol not found: %s", _entry);
  auto value = static_cast<uint32_t>(consts_get(_objs, _entry));
  if (_cpu == RT_CPU_8086) {
    if (value > 0xFFFFF) error("entry point out of range: %s", _entry);
    uint32_t segment = (value >> 16) << 12;
    hex_word_record(f, 0x03, segment << 16 | (value & 0xFFFF), 4);
  } else {
    hex_word_record(f, 0x05, value, 4);
  }
}

}  // namespace

const char* format_name() { return "Intel HEX"; }
const char* format_ext() { return "hex"; }
const char* format_default_out_name() { return "a.hex"; }
void format_init() {}

void format_help_arguments() {
  flat_help_arguments();
  std::fputs("-reclen [SIZE]  : Set data bytes per record, 1 to 255 (default: 16)\n", stdout);
  std::fputs("-entry [SYMBOL] : Write a start record with the symbol's address\n", stdout);
}

bool format_parse_arg(int argc, char** argv, int& index) {
  std::string_view arg = argv[index];
  if (arg == "-reclen") {
    if (++index >= argc) return true;
    int64_t value = 0;
    if (!option_number(argv[index], &value) || value < 1 || value > 255)
      error("invalid record length: %s", argv[index]);
    _reclen = static_cast<int>(value);
    return true;
  }
  if (arg == "-entry") {
    if (++index >= argc) return true;
    if (_entry) error("entry symbol already defined");
    _entry = argv[index];
    return true;
  }
  return flat_parse_arg(argc, argv, index);
}

void format_process(int pass) {
  if (pass != PASS_OUTPUT) {
    flat_process(pass);
    return;
  }
  std::vector<uint8_t> image;
  out_capture(&image);
  flat_process(pass);
  out_capture(nullptr);
  std::FILE* f = out_stream();
  hex_write(f, image, static_cast<uint64_t>(flat_image_start()));
  if (_entry) hex_entry(f);
  hex_record(f, 0x01, 0, nullptr, 0);
}

}  // namespace krel::link

// Library file: the record streams of several modules behind an index of
// each module's global names, shared by the library tool and the linker.
//
// Layout, all numbers little-endian:
//   head   8  magic "KRELLIB" and the format version 1 (never 0x00 first, so
//              it is told apart from an object file, whose FILENAME is 0x00)
//          4  module count
//          4  index size in bytes
//          4  CRC-32 of the index
//   index  per module: offset (4) and size (4) of its record stream in the
//          file, CRC-32 of that stream (4), CPU count (1) and the distinct
//          CPU record types in the order met (1 each), name length (1) and
//          the module name, count of global names (4), then each global name
//          as length (1) and bytes
//   bodies the modules' record streams, each from its FILENAME record to its
//          END OF FILE record, one after the other directly after the index;
//          the file ends with the last one
//
// The index lets the linker learn which module defines which global name
// without reading the modules; a module's stream is read (and its CRC
// checked) only when the link reaches it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include "records.h"

namespace krel {

inline constexpr uint8_t LIBRARY_MAGIC[8] = {'K', 'R', 'E', 'L', 'L', 'I', 'B', 1};
inline constexpr size_t LIBRARY_HEAD_SIZE = 20;

struct LibraryModule {
  std::string name;               // the data of its FILENAME record
  uint32_t offset = 0;            // of its FILENAME record, from the file start
  uint32_t size = 0;              // of its record stream, END OF FILE included
  uint32_t crc = 0;               // of its record stream
  std::vector<uint8_t> cpus;      // distinct CPU record types, in the order met
  std::vector<std::string> globals;  // names of its EXPORT records, each once
};

// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320).
inline uint32_t library_crc32(const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

inline bool library_is_head(const uint8_t* data, size_t size) {
  return size >= sizeof LIBRARY_MAGIC && std::memcmp(data, LIBRARY_MAGIC, sizeof LIBRARY_MAGIC) == 0;
}

inline uint32_t library_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void library_put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A name as the linker sees it in a record: cut at its length or at a zero byte.
inline std::string_view library_record_name(const uint8_t* data, size_t length) {
  const auto* text = reinterpret_cast<const char*>(data);
  return {text, strnlen(text, length)};
}

// Checks one module's record stream: whole records, FILENAME first with the
// module's name, END OF FILE last and nowhere else, and the CRC of the index.
inline bool library_check_module(const LibraryModule& m, const uint8_t* bytes) {
  if (library_crc32(bytes, m.size) != m.crc) return false;
  size_t at = 0;
  bool first = true;
  while (at < m.size) {
    if (m.size - at < RECORD_HEAD_SIZE) return false;
    size_t length = bytes[at + 1];
    if (m.size - at - RECORD_HEAD_SIZE < length) return false;
    int type = bytes[at];
    const uint8_t* data = bytes + at + RECORD_HEAD_SIZE;
    if (first && (type != RT_FILENAME || library_record_name(data, length) != m.name)) return false;
    if (!first && type == RT_FILENAME) return false;
    at += RECORD_HEAD_SIZE + length;
    if (type == RT_END_OF_FILE) return at == m.size;
    first = false;
  }
  return false;
}

// Reads the head (at least LIBRARY_HEAD_SIZE bytes): false when it is no
// library head or its numbers cannot be those of a file of file_size bytes.
inline bool library_read_head(const uint8_t* head, uint64_t file_size, uint32_t& count,
                              uint32_t& index_size, uint32_t& index_crc) {
  if (file_size < LIBRARY_HEAD_SIZE || !library_is_head(head, LIBRARY_HEAD_SIZE)) return false;
  count = library_u32(head + 8);
  index_size = library_u32(head + 12);
  index_crc = library_u32(head + 16);
  return index_size <= file_size - LIBRARY_HEAD_SIZE;
}

// Decodes and checks the index: its CRC, every entry within it, the module
// streams one after the other from the end of the index to the file's end.
inline bool library_read_index(const uint8_t* index, uint32_t index_size, uint32_t count,
                               uint32_t index_crc, uint64_t file_size,
                               std::vector<LibraryModule>& out) {
  if (library_crc32(index, index_size) != index_crc) return false;
  // Every entry takes at least 18 bytes; a count beyond that is damage.
  if (count > index_size / 18) return false;
  out.clear();
  out.reserve(count);
  size_t at = 0;
  auto take = [&](size_t n) { return index_size - at >= n; };
  uint64_t expect = LIBRARY_HEAD_SIZE + uint64_t{index_size};
  for (uint32_t i = 0; i < count; i++) {
    LibraryModule m;
    if (!take(13)) return false;
    m.offset = library_u32(index + at);
    m.size = library_u32(index + at + 4);
    m.crc = library_u32(index + at + 8);
    size_t cpus = index[at + 12];
    at += 13;
    if (!take(cpus + 1)) return false;
    m.cpus.assign(index + at, index + at + cpus);
    at += cpus;
    size_t name = index[at++];
    if (!take(name + 4)) return false;
    m.name.assign(reinterpret_cast<const char*>(index + at), name);
    at += name;
    uint32_t globals = library_u32(index + at);
    at += 4;
    if (globals > (index_size - at)) return false;
    m.globals.reserve(globals);
    for (uint32_t g = 0; g < globals; g++) {
      if (!take(1)) return false;
      size_t len = index[at++];
      if (!take(len)) return false;
      m.globals.emplace_back(reinterpret_cast<const char*>(index + at), len);
      at += len;
    }
    if (m.offset != expect || m.size < 2 * RECORD_HEAD_SIZE) return false;
    expect += m.size;
    out.push_back(std::move(m));
  }
  return at == index_size && expect == file_size;
}

// The whole library file for the modules and their record streams; fills in
// each module's offset, size and CRC.
inline std::vector<uint8_t> library_build(std::vector<LibraryModule>& mods,
                                          const std::vector<std::vector<uint8_t>>& streams) {
  std::vector<uint8_t> index;
  auto entry = [&](LibraryModule& m, uint32_t offset) {
    library_put_u32(index, offset);
    library_put_u32(index, m.size);
    library_put_u32(index, m.crc);
    index.push_back(static_cast<uint8_t>(m.cpus.size()));
    index.insert(index.end(), m.cpus.begin(), m.cpus.end());
    index.push_back(static_cast<uint8_t>(m.name.size()));
    index.insert(index.end(), m.name.begin(), m.name.end());
    library_put_u32(index, static_cast<uint32_t>(m.globals.size()));
    for (const std::string& g : m.globals) {
      index.push_back(static_cast<uint8_t>(g.size()));
      index.insert(index.end(), g.begin(), g.end());
    }
  };
  // The index size does not depend on the offsets, so a first round with
  // zeros measures it and the second writes the real entries.
  for (size_t i = 0; i < mods.size(); i++) {
    mods[i].size = static_cast<uint32_t>(streams[i].size());
    mods[i].crc = library_crc32(streams[i].data(), streams[i].size());
    entry(mods[i], 0);
  }
  uint32_t offset = static_cast<uint32_t>(LIBRARY_HEAD_SIZE + index.size());
  index.clear();
  for (LibraryModule& m : mods) {
    m.offset = offset;
    entry(m, offset);
    offset += m.size;
  }
  std::vector<uint8_t> out(LIBRARY_MAGIC, LIBRARY_MAGIC + sizeof LIBRARY_MAGIC);
  library_put_u32(out, static_cast<uint32_t>(mods.size()));
  library_put_u32(out, static_cast<uint32_t>(index.size()));
  library_put_u32(out, library_crc32(index.data(), index.size()));
  out.insert(out.end(), index.begin(), index.end());
  for (const auto& s : streams) out.insert(out.end(), s.begin(), s.end());
  return out;
}

}  // namespace krel

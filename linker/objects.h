// The list of modules (ObjectFile) and their records, read from disk once
// per module and decoded into an array that every run walks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>
#include "records.h"
#include "symbols.h"

namespace krel::link {

// One record as read from a module: 6-byte head, up to 255 data bytes and a
// zero byte after them, so a name in the data is also a C text.
struct Record {
  uint8_t raw[262];

  int type() const { return raw[0]; }
  int length() const { return raw[1]; }
  int value16s() const { return static_cast<int16_t>(value16u()); }
  int value16u() const { return raw[2] | raw[3] << 8; }
  int extra() const { return raw[4] | raw[5] << 8; }
  const uint8_t* data() const { return raw + 6; }
  const char* text() const { return reinterpret_cast<const char*>(raw + 6); }
  // The name as a C text sees it: cut at its length or at a zero byte.
  std::string_view name() const {
    return {text(), strnlen(text(), static_cast<size_t>(length()))};
  }
};

// One record as the runs see it, decoded once per module. What arg holds
// depends on the record: for a record that names a symbol the module's slot
// of that name; for another record with data the offset of its bytes in the
// module's bytes (after its extra field); for a record without data its
// extra field. The extra field of a record that names a symbol is not kept.
struct Rec {
  uint8_t type;
  uint8_t length;  // data bytes
  uint16_t value;
  uint32_t arg;

  int value16s() const { return static_cast<int16_t>(value); }
  int value16u() const { return value; }
};

// An array of fixed size whose elements start unset: the decoder writes each
// one, so a large module's arrays are not first filled with zeros. Room for
// `slack` more elements may follow, for writes of a fixed size.
template <typename T>
class Filled {
 public:
  void allocate(size_t n, size_t slack = 0) {
    data_.reset(n + slack ? new T[n + slack] : nullptr);
    size_ = n;
  }
  // Grows to n elements, keeping the first `keep`.
  void grow(size_t n, size_t keep, size_t slack = 0) {
    T* bigger = new T[n + slack];
    if (keep) std::memcpy(bigger, data_.get(), keep * sizeof(T));
    data_.reset(bigger);
    size_ = n;
  }
  // Keeps the first n elements (a copy of that size, if fewer).
  void shrink(size_t n, size_t slack = 0) {
    if (n == size_) return;
    T* kept = n + slack ? new T[n + slack] : nullptr;
    if (n) std::memcpy(kept, data_.get(), n * sizeof(T));
    data_.reset(kept);
    size_ = n;
  }
  size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
};

// A module's records from its FILENAME record up to its END OF FILE record,
// and the names they use, resolved to symbol entries once per module.
struct Module {
  Filled<Rec> recs;
  Filled<uint8_t> bytes;            // extra and data of the records that name no symbol
  std::vector<NameId> slot_names;   // per slot: the name
  std::vector<Symbol*> slot_own;    // per slot: the module's own entry, or none
  bool aliases = false;             // some slot names _etext, _edata or _ebss
  // The high 16 bits of every CONSTANT 32 record (whose extra field a named
  // record does not keep), by record index, in record order.
  std::vector<std::pair<uint32_t, uint16_t>> high_words;

  // The bytes of a record with data follow its extra field in bytes; a
  // record without data has an empty text (one zero byte) as its data.
  const uint8_t* data(const Rec& r) const {
    static const uint8_t none[1] = {0};
    return r.length == 0 ? none : bytes.data() + r.arg + 2;
  }
  // The 32-bit value of the CONSTANT 32 record at index i.
  int32_t constant32(size_t i, const Rec& r) const {
    auto at = std::lower_bound(high_words.begin(), high_words.end(), std::pair<uint32_t, uint16_t>{
                                   static_cast<uint32_t>(i), 0});
    uint32_t high = at != high_words.end() && at->first == i ? at->second : 0;
    return static_cast<int32_t>(high << 16 | r.value);
  }
  int extra(const Rec& r) const {
    if (r.length == 0) return static_cast<int>(r.arg);
    return bytes[r.arg] | bytes[r.arg + 1] << 8;
  }
};

// The record types whose data is the name of a symbol; their names are
// resolved when the module is decoded.
constexpr bool record_names_symbol(int type) {
  switch (type) {
    case RT_LABEL: case RT_CONSTANT: case RT_CONSTANT_32: case RT_EXPORT: case RT_PUSH_CONST:
    case RT_PUSH_CONST_SEGMENT: case RT_SET_CONST:
      return true;
    default:
      return false;
  }
}

struct ObjectFile {
  ObjectFile* next;
  Module* mod;           // decoded records, made at the first reading
  std::FILE* file;       // the module's own handle until it is decoded
  int64_t start_pos;     // offset of the module's FILENAME record
  bool used;             // reachable from the first module (filter pass)
  uint32_t own_entries;  // symbol entries the module owns
  // The sizes of the decoded arrays, when the scan of the file counted them
  // (counted is false otherwise, and decoding counts first).
  bool counted;
  size_t count_records, count_named, count_bytes;
  char name[1];          // module name, allocated with the entry
};

extern ObjectFile* _objs;
extern ObjectFile* _objs_last;
extern bool _multicpu;
extern int _cpu;
// Some module selects encodings (records 0x70 to 0x7F): its readings then
// also depend on the selections kept from run to run.
extern bool _objs_select;

void obj_add(const char* path);
ObjectFile* obj_add_raw(const char* path, const char* name, int64_t start_pos);
// The module's decoded records; the first call reads them from its file.
Module& obj_module(ObjectFile* obj);
// Forgets every module and closes their handles (a fresh link in-process).
void obj_clear();

}  // namespace krel::link

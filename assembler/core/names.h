// A table of names with a value each, for the assembler's tables that grow
// with the program (defined names, constants): two flat arrays, the names
// in one block and an open-addressing index, so no allocation per name.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "name_index.h"

namespace krel::as {

template <typename T>
class NameTable {
 public:
  // The value of the name, added with value when missing; fresh tells which.
  T& insert(std::string_view name, T value, bool* fresh) {
    if (index_.empty()) grow();
    uint32_t hash = hash_name(name);
    size_t at = find_slot(name, hash);
    *fresh = index_[at] == 0;
    if (!*fresh) return entries_[static_cast<uint32_t>(index_[at]) - 1].value;
    entries_.push_back({static_cast<uint32_t>(text_size_), static_cast<uint32_t>(name.size()), value});
    append_text(name);
    index_[at] = uint64_t{hash} << 32 | entries_.size();
    if (entries_.size() * 2 > index_.size()) grow();
    return entries_.back().value;
  }
  // The value of the name, or none.
  T* find(std::string_view name) {
    if (index_.empty()) return nullptr;
    uint64_t e = index_[find_slot(name, hash_name(name))];
    return e == 0 ? nullptr : &entries_[static_cast<uint32_t>(e) - 1].value;
  }
  const T* find(std::string_view name) const { return const_cast<NameTable*>(this)->find(name); }
  // Room for about names names, so that a table whose size is known
  // roughly in advance is not rebuilt on its way there.
  void reserve(size_t names) {
    size_t slots = 64;
    while (slots < names * 2 + 2) slots *= 2;
    if (slots > index_.size()) rehash(slots);
    entries_.reserve(names);
  }
  void clear() {
    entries_.clear();
    text_size_ = 0;
    index_.clear();
  }

 private:
  struct Entry {
    uint32_t text, len;
    T value;
  };
  void append_text(std::string_view name) {
    if (text_size_ + name.size() > text_room_) {
      size_t room = text_room_ ? text_room_ * 2 : 1 << 12;
      while (room < text_size_ + name.size()) room *= 2;
      std::unique_ptr<char[]> bigger(new char[room]);
      if (text_size_) std::memcpy(bigger.get(), text_.get(), text_size_);
      text_ = std::move(bigger);
      text_room_ = room;
    }
    if (!name.empty()) std::memcpy(text_.get() + text_size_, name.data(), name.size());
    text_size_ += name.size();
  }
  // The slot that holds the name, or the empty one where it would go. An
  // index entry keeps the name's hash above its entry number + 1 (0 is an
  // empty slot), so other names are passed over without reading them.
  size_t find_slot(std::string_view name, uint32_t hash) const {
    size_t mask = index_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      uint64_t e = index_[at];
      if (e == 0) return at;
      if (static_cast<uint32_t>(e >> 32) != hash) continue;
      const Entry& en = entries_[static_cast<uint32_t>(e) - 1];
      if (en.len == name.size() && std::memcmp(text_.get() + en.text, name.data(), en.len) == 0) return at;
    }
  }
  void grow() { rehash(index_.empty() ? 64 : index_.size() * 2); }
  void rehash(size_t slots) {
    ZeroedArray<uint64_t> bigger;
    if (!bigger.allocate(slots)) throw std::bad_alloc();
    size_t mask = bigger.size() - 1;
    for (uint64_t e : index_) {
      if (e == 0) continue;
      size_t at = (e >> 32) & mask;
      while (bigger[at] != 0) at = (at + 1) & mask;
      bigger[at] = e;
    }
    index_.swap(bigger);
  }
  std::vector<Entry> entries_;
  std::unique_ptr<char[]> text_;  // the names one after another
  size_t text_size_ = 0, text_room_ = 0;
  ZeroedArray<uint64_t> index_;
};

// A fixed table of short names (the back ends' mnemonics, prefixes and
// registers), each of at most 8 chars: a name is looked up as one 64-bit
// key, without hashing or comparing it char by char. The first value
// added for a name stays.
template <typename T>
class ShortNames {
 public:
  static constexpr size_t LONGEST = 8;
  void add(std::string_view name, T value) {
    if (name.size() > LONGEST) return;
    if ((count_ + 1) * 4 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    Slot& slot = slots_[find_slot(key_of(name), name.size())];
    if (slot.len != 0) return;
    slot = Slot{key_of(name), static_cast<uint32_t>(name.size()), value};
    ++count_;
  }
  // The value of a name of 1 to LONGEST chars, or none.
  const T* find(std::string_view name) const { return find_key(key_of(name), name.size()); }
  // The same for a name that has LONGEST bytes readable from its start
  // whatever its length: its key is read in one load.
  const T* find_padded(const char* name, size_t n) const {
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t key;
      std::memcpy(&key, name, sizeof key);
      if (n < LONGEST) key &= (uint64_t{1} << (8 * n)) - 1;
      return find_key(key, n);
    }
    return find(std::string_view(name, n));
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t len = 0;  // 0: an empty slot
    T value{};
  };
  const T* find_key(uint64_t key, size_t len) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[find_slot(key, len)];
    return slot.len != 0 ? &slot.value : nullptr;
  }
  // The chars of the name from the lowest byte up.
  static uint64_t key_of(std::string_view name) {
    uint64_t key = 0;
    for (size_t i = 0; i < name.size(); ++i) key |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
  }
  size_t find_slot(uint64_t key, size_t len) const {
    size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.len == 0 || (slot.key == key && slot.len == len)) return at;
    }
  }
  void rehash(size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.len != 0) {
        slots_[find_slot(slot.key, slot.len)] = slot;
        ++count_;
      }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace krel::as

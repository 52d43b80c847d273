// A table of names with a value each, for the assembler's tables that grow
// with the program (defined names, constants): two flat arrays, the names
// in one block and an open-addressing index, so no allocation per name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krel::as {

template <typename T>
class NameTable {
 public:
  // The value of the name, added with value when missing; fresh tells which.
  T& insert(std::string_view name, T value, bool* fresh) {
    if (index_.empty()) grow();
    size_t at = find_slot(name, hash_of(name));
    *fresh = index_[at] == 0;
    if (*fresh) {
      entries_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(name.size()),
                          hash_of(name), value});
      text_.append(name);
      index_[at] = static_cast<uint32_t>(entries_.size());
      if (entries_.size() * 2 > index_.size()) grow();
      return entries_.back().value;
    }
    return entries_[index_[at] - 1].value;
  }
  // The value of the name, or none.
  T* find(std::string_view name) {
    if (index_.empty()) return nullptr;
    uint32_t e = index_[find_slot(name, hash_of(name))];
    return e == 0 ? nullptr : &entries_[e - 1].value;
  }
  void clear() {
    entries_.clear();
    text_.clear();
    index_.clear();
  }

 private:
  struct Entry {
    uint32_t text, len, hash;
    T value;
  };
  static uint32_t hash_of(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
  }
  // The slot that holds the name, or the empty one where it would go.
  size_t find_slot(std::string_view name, uint32_t hash) const {
    size_t mask = index_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      uint32_t e = index_[at];
      if (e == 0) return at;
      const Entry& en = entries_[e - 1];
      if (en.hash == hash && std::string_view(text_).substr(en.text, en.len) == name) return at;
    }
  }
  void grow() {
    std::vector<uint32_t> bigger(index_.empty() ? 1024 : index_.size() * 2, 0);
    size_t mask = bigger.size() - 1;
    for (size_t i = 0; i < entries_.size(); i++) {
      size_t at = entries_[i].hash & mask;
      while (bigger[at] != 0) at = (at + 1) & mask;
      bigger[at] = static_cast<uint32_t>(i + 1);
    }
    index_.swap(bigger);
  }
  std::vector<Entry> entries_;
  std::string text_;
  std::vector<uint32_t> index_;
};

}  // namespace krel::as

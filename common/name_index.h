// Pieces of the name tables that the assemblers and the linker share: the
// hash of a name and a zeroed array for an open-addressing index.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace krel {

// Reads n (1 to 8) bytes as one number, little end first; 1 to 3 bytes
// give their first, middle and last byte.
inline uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  if (n == 8) {
    std::memcpy(&v, p, 8);
    return v;
  }
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | uint64_t{hi} << 32;
  }
  return p[0] | uint64_t{p[n / 2]} << 8 | uint64_t{p[n - 1]} << 16;
}

// Eight bytes at a time, with a full mix at the end, so that the low bits
// (which choose the slot) depend on every byte: names are short and differ
// mostly in their last digits.
inline uint32_t hash_name(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n > 8; p += 8, n -= 8) h = (h ^ load_le(p, 8)) * 0xFF51AFD7ED558CCDull;
  if (n) h = (h ^ load_le(p, n)) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

// An array of numbers that starts as zeros, from calloc: a large one comes
// as fresh pages instead of being filled. allocate reports a failure; the
// caller decides how the program says so.
template <typename T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  ZeroedArray(ZeroedArray&& other) noexcept { swap(other); }
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ~ZeroedArray() { std::free(data_); }

  // n zeros in place of the contents; false (and empty) when memory is out.
  bool allocate(size_t n) {
    clear();
    if (n == 0) return true;
    data_ = static_cast<T*>(std::calloc(n, sizeof(T)));
    if (!data_) return false;
    size_ = n;
    return true;
  }
  void clear() { ZeroedArray().swap(*this); }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  void swap(ZeroedArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace krel

// The Token: the scanner's record and the node of every expression tree.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace krel::as {

// One row of a back end's register table; the class bits are per processor.
struct RegisterEntry {
  const char* name;
  int32_t code;  // register code
  int32_t pair;  // pair code
  int32_t cls;   // class bits
};

// Kinds of Token. The numbers appear in messages, so they are fixed.
enum TokenType : int32_t {
  TK_END = 0,
  TK_NEWLINE = 1,
  TK_NAME = 2,
  TK_NUMBER = 3,
  TK_COMMA = 4,
  TK_COLON = 5,
  TK_STRING = 6,
  TK_REGISTER = 7,
  TK_DOLLAR = 9,
  TK_PLUS = 10,
  TK_MINUS = 11,
  TK_STAR = 12,
  TK_SLASH = 13,
  TK_PERCENT = 14,
  TK_LBRACKET = 15,
  TK_RBRACKET = 16,
  TK_LPAREN = 17,
  TK_RPAREN = 18,
  TK_LOCAL_LABEL = 19,
  TK_PIPE = 20,       // |
  TK_CARET = 21,      // ^
  TK_AMPERSAND = 22,  // &
  TK_SHL = 23,        // <<
  TK_SHR = 24,        // >>
  TK_TILDE = 25,      // ~
  TK_EQ = 26,         // ==
  TK_NE = 27,         // !=
  TK_LT = 28,         // <
  TK_LE = 29,         // <=
  TK_GT = 30,         // >
  TK_GE = 31,         // >=
  // nasm's operators beyond the kit's own (`=` and `<>` are TK_EQ and
  // TK_NE, `<<<` is TK_SHL, a lone `!` is a TK_NE whose text is "!").
  TK_QUESTION = 40,   // ?
  TK_LOGOR = 41,      // ||
  TK_LOGXOR = 42,     // ^^
  TK_LOGAND = 43,     // &&
  TK_SPACESHIP = 44,  // <=>
  TK_SDIV = 45,       // //
  TK_SMOD = 46,       // %%
  TK_SAR = 47,        // >>>
  TK_RAW_TEXT = 52,     // the rest of a line, as written (a title, a file name)
  TK_DOUBLE_COLON = 53, // ::
};

// Longest text a Token holds.
inline constexpr size_t TOKEN_TEXT_MAX = 255;

// A Token's text: never longer than TOKEN_TEXT_MAX, so it is kept in the
// Token itself, NUL-terminated; making and copying one touches only the
// chars it holds, with no call. Its first SHORT chars are always set (0
// past the text's end when nothing else), so that a short text may be read
// in a load of a fixed size.
class TokenText {
 public:
  TokenText() { std::memset(chars_, 0, SHORT); }
  TokenText(const TokenText& other) : size_(other.size_) {
    if (size_ < SHORT) std::memcpy(chars_, other.chars_, SHORT);
    else copy(other.chars_, size_);
  }
  TokenText& operator=(const TokenText& other) {
    if (this != &other) assign(other.chars_, other.size_);
    return *this;
  }
  TokenText& operator=(std::string_view text) {
    assign(text.data(), text.size());
    return *this;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* c_str() const { return chars_; }
  const char* data() const { return chars_; }
  char operator[](size_t i) const { return chars_[i]; }
  const char* begin() const { return chars_; }
  const char* end() const { return chars_ + size_; }
  operator std::string_view() const { return {chars_, size_}; }
  std::string str() const { return std::string(chars_, size_); }
  // The callers keep the text within TOKEN_TEXT_MAX.
  void assign(const char* text, size_t n) {
    size_ = static_cast<uint32_t>(n);
    copy(text, n);
  }
  void append(const char* text, size_t n) {
    std::memcpy(chars_ + size_, text, n);
    size_ += static_cast<uint32_t>(n);
    chars_[size_] = 0;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  // The same as assign for a text that has at least SHORT chars readable
  // from its start whatever its length: a short one is copied in one move.
  static constexpr size_t SHORT = 16;
  void assign_padded(const char* text, size_t n) {
    size_ = static_cast<uint32_t>(n);
    if (n < SHORT) {
      std::memcpy(chars_, text, SHORT);
      chars_[n] = 0;
    } else {
      copy(text, n);
    }
  }
  void push_back(char c) {
    chars_[size_++] = c;
    chars_[size_] = 0;
  }
  friend bool operator==(const TokenText& a, const TokenText& b) {
    return std::string_view(a) == std::string_view(b);
  }

 private:
  void copy(const char* text, size_t n) {
    std::memcpy(chars_, text, n);
    chars_[n] = 0;
  }
  uint32_t size_ = 0;
  char chars_[TOKEN_TEXT_MAX + 1];
};

struct Token {
  TokenType type = TK_END;
  int32_t line = 0;
  int32_t column = 0;
  int32_t value = 0;
  const char* file_name = nullptr;       // not owned
  const RegisterEntry* reg = nullptr;    // row of _regs for a TK_REGISTER
  // Size and distance keywords; set only on a statement Token by the parser.
  bool byte_kw = false, word_kw = false, dword_kw = false, qword_kw = false;
  bool short_kw = false, near_kw = false, far_kw = false;
  // The node was written wholly in parentheses, as in `(5)` but not `(5)+1`;
  // the parentheses leave no node, so a back end that gives them a meaning
  // (a memory operand) reads it here.
  bool parens = false;
  // A TK_NUMBER written as a character literal ('A'), not as digits.
  bool quoted = false;
  // A quoted TK_NUMBER whose text holds its characters with escapes
  // resolved, not as written (which was too long for a text).
  bool resolved = false;
  // Under a syntax of 64-bit values, the high 32 bits of a TK_NUMBER's value
  // (value holds the low ones); 0 for a number that no fold made, so that a
  // number as written is read unsigned. It lies in what was padding.
  int32_t value_hi = 0;
  // A name read as a register or instruction word in another letter case:
  // the bits of its chars that were upper case (its first 8), so that a
  // use as a name gets its own spelling back.
  uint8_t folded = 0;
  Token* left = nullptr;
  Token* right = nullptr;
  TokenText text;

  // Tokens come and go by the million (one per scanned word, one per node
  // of an expression tree): they are recycled through a free list instead
  // of going back to the general heap each time.
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;
};

// Under AddressSanitizer every Token goes back to the heap, so that a use
// after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define KREL_TOKEN_FREE_LIST 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KREL_TOKEN_FREE_LIST 0
#endif
#endif
#ifndef KREL_TOKEN_FREE_LIST
#define KREL_TOKEN_FREE_LIST 1
#endif

// The free Tokens, each holding the address of the next in its first bytes.
extern void* _free_tokens;

inline void* Token::operator new(size_t size) {
  if (!KREL_TOKEN_FREE_LIST || size != sizeof(Token)) return ::operator new(size);
  if (void* t = _free_tokens) {
    _free_tokens = *static_cast<void**>(t);
    return t;
  }
  return ::operator new(sizeof(Token));
}

inline void Token::operator delete(void* p) noexcept {
  if (!p) return;
  if (!KREL_TOKEN_FREE_LIST) return ::operator delete(p);
  *static_cast<void**>(p) = _free_tokens;
  _free_tokens = p;
}

}  // namespace krel::as

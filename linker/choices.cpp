// Encoding selections kept per module from run to run. A selection's group
// changes only between runs and only to a longer one, except one settled
// as nasm's passes settle it, which takes anew in every run what it asks.
#include "choices.h"
#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include "diag.h"

namespace krel::link {

int _choices_grown = 0;

static std::unordered_map<const ObjectFile*, Choices>& all() {
  static auto* map = new std::unordered_map<const ObjectFile*, Choices>;
  return *map;
}

Choices& choices_of(const ObjectFile* obj) { return all()[obj]; }

int choices_select(Choices& c, int64_t index, int group) {
  if (index >= SELECTS_PER_MODULE_MAX) process_error("too many encoding selections.");
  auto i = static_cast<std::size_t>(index);
  if (i >= c.taken.size()) {
    c.taken.resize(i + 1, 0);
    c.wanted.resize(i + 1, 0);
  }
  if (group > c.wanted[i]) c.wanted[i] = static_cast<uint8_t>(group);
  return c.taken[i];
}

// A selection decided in this run shows DECIDED in its wanted; growing
// leaves it alone.
static constexpr uint8_t DECIDED = 0x80;

int choices_decide(Choices& c, int64_t index, int group) {
  if (index >= SELECTS_PER_MODULE_MAX) process_error("too many encoding selections.");
  auto i = static_cast<std::size_t>(index);
  if (i >= c.taken.size()) {
    c.taken.resize(i + 1, 0);
    c.wanted.resize(i + 1, 0);
  }
  if (!(c.wanted[i] & DECIDED)) {
    c.taken[i] = static_cast<uint8_t>(group);
    c.wanted[i] = DECIDED;
  }
  return c.taken[i];
}

void choices_begin_run() {
  for (auto& [obj, c] : all()) std::fill(c.wanted.begin(), c.wanted.end(), 0);
}

bool choices_grow() {
  bool grown = false;
  for (auto& [obj, c] : all()) {
    for (std::size_t i = 0; i < c.taken.size(); i++) {
      if (c.wanted[i] <= c.taken[i] || (c.wanted[i] & DECIDED)) continue;
      c.taken[i] = c.wanted[i];
      _choices_grown++;
      grown = true;
    }
  }
  return grown;
}

void choices_clear() {
  all().clear();
  _choices_grown = 0;
}

}  // namespace krel::link

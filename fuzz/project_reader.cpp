// Fuzz target of krelbuild's project reader: any bytes as a project text,
// then the lookups the build commands make and a walk over everything read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cfg.h"
#include "diag.h"

namespace krel::build {

namespace {
struct ReaderStop {
  int status;
};
}  // namespace

// The reader ends a faulty text through here; the target catches it.
void build_exit(int status) { throw ReaderStop{status}; }

namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void walk() {
  std::size_t total = 0;
  for (const ProjectSection* s = _section; s != nullptr; s = s->next) {
    if (get_section(s->name, s->sub) != s) __builtin_trap();
    for (const ProjectKey* k = s->keys; k != nullptr; k = k->next) {
      if (k->key.size() > cfg_text_max || k->value.size() > cfg_text_max) __builtin_trap();
      if (get_value(s->name, s->sub, k->key) != k->value) __builtin_trap();
      total += k->key.size();
    }
  }
  for (const char* key : {"sdk_path", "dump", "verbose"}) {
    get_value("config", "", key);
    get_value_bool("config", "", key);
  }
  (void)total;
}

}  // namespace
}  // namespace krel::build

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace krel::build;
  cfg_reset();
  // fmemopen refuses an empty buffer; an empty text reads as no text.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.push_back('\0');
  std::unique_ptr<std::FILE, Closer> file(fmemopen(text.data(), size == 0 ? 1 : size, "r"));
  if (!file) return 0;
  try {
    if (size > 0) cfg_read(file.get());
    walk();
  } catch (const ReaderStop&) {
  }
  cfg_reset();
  return 0;
}

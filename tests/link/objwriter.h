// Test helper: builds object modules record by record, writes them to files,
// and runs the linker program on them in a temporary folder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "records.h"

namespace krel::test {

// One module (or several, appended) as the bytes of an object file.
struct Obj {
  std::vector<uint8_t> bytes;

  Obj& rec(int type, int value = 0, int extra = 0, std::string_view data = {});
  // FILENAME, CPU (0 for none), SECTION TEXT: the head an assembler writes.
  Obj& begin(std::string_view name, int cpu = RT_CPU_8080);
  Obj& end(std::string_view name);
  Obj& pos(int line, int column = 1) { return rec(RT_POSITION, line, column); }
  Obj& text() { return rec(RT_SECTION_TEXT); }
  Obj& data() { return rec(RT_SECTION_DATA); }
  Obj& bss() { return rec(RT_SECTION_BSS); }
  Obj& db(std::initializer_list<int> bytes);
  Obj& reserve(int count) { return rec(RT_RESERVE, count); }
  Obj& label(std::string_view name) { return rec(RT_LABEL, 0, 0, name); }
  Obj& constant(std::string_view name, int value) { return rec(RT_CONSTANT, value, 0, name); }
  Obj& global(std::string_view name) { return rec(RT_EXPORT, 0, 0, name); }
  Obj& push(int value) { return rec(RT_PUSH_VALUE, value); }
  Obj& pushu(int value) { return rec(RT_PUSH_UNSIGNED_VALUE, value); }
  Obj& here(int offset = 0) { return rec(RT_PUSH_CURRENT_POSITION, offset); }
  Obj& ref(std::string_view name) { return rec(RT_PUSH_CONST, 0, 0, name); }
  Obj& op(int type) { return rec(type); }
  Obj& emit8() { return rec(RT_EMIT_8BIT); }
  Obj& emit16() { return rec(RT_EMIT_16BIT); }
  Obj& emit16r() { return rec(RT_EMIT_16BIT_RELOCATABLE); }
  Obj& repeat() { return rec(RT_REPEAT); }
  Obj& end_repeat() { return rec(RT_END_REPEAT); }
  Obj& append(const Obj& other);

  void save(const std::string& path) const;
};

// A whole module: begin(name), the body, end(name).
Obj module(std::string_view name, const Obj& body, int cpu = RT_CPU_8080);

struct LinkResult {
  int status = -1;
  std::string out;   // standard output
  std::string err;   // standard error
  bool has_image = false;
  std::vector<uint8_t> image;  // the output file, when it exists
};

// A temporary folder for one test, removed again by the destructor.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(std::string_view name) const { return path + "/" + std::string(name); }
  void write(std::string_view name, const Obj& obj) const { obj.save(file(name)); }
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // Runs the linker in this folder with the arguments (the image is a.bin
  // unless the arguments say otherwise through "-o").
  LinkResult link(const std::vector<std::string>& args, std::string_view image = "a.bin") const;
  // The same for any program of the kit.
  LinkResult run(const std::string& prog, const std::vector<std::string>& args,
                 std::string_view image = "a.bin") const;
};

std::vector<uint8_t> hex(std::string_view text);
std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace krel::test

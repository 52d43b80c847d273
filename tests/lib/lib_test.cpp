// krellib from the outside: writing and listing libraries, its errors, and
// the linker's use of them: the same image as with the modules given as
// object files, minus what nothing reaches, which is not even read.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "objwriter.h"
#include "tools.h"

namespace krel::test {
namespace {

using namespace std::string_literals;

LinkResult krellib(const TempDir& dir, const std::vector<std::string>& args) {
  return dir.run(tool("KRELLIB"), args, "");
}

void write_bytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir.file(name), std::ios::binary) << bytes;
}

// The program: main.s calls f1 (a.s, which uses f2 of b.s) and g (d.s);
// c.s is reached by nothing. a.s and b.s share one object file.
struct Program {
  Obj main = module("main.s", Obj().global("start").label("start").db({0x10})
                                  .ref("f1").emit16r().ref("g").emit16r().data().db({0x11}));
  Obj a = module("a.s", Obj().global("f1").label("f1").db({0xA1}).ref("f2").emit16().label("local"));
  Obj b = module("b.s", Obj().global("f2").label("f2").db({0xB2}).data().db({0xB3}));
  Obj c = module("c.s", Obj().global("unused").global("spare").label("unused").label("spare").db({0xC3}));
  Obj d = module("d.s", Obj().global("g").label("g").db({0xD4}).ref("__text_end__").emit16());

  explicit Program(const TempDir& dir) {
    dir.write("main.obj", main);
    dir.write("ab.obj", Obj(a).append(b));
    dir.write("c.obj", c);
    dir.write("d.obj", d);
  }
};

const char* const kHelp =
    "Krel Librarian for Quillix v1.1 R0\n"
    "Krel Software Development Kit for Quillix\n"
    "\n"
    "Usage: krellib [ARGS] [LIBRARY] [OBJECT FILES ...]\n"
    "       krellib -t [LIBRARY ...]\n"
    "Arguments:\n"
    "-t              : List the modules and their global names\n"
    "-multicpu       : Ignore multiple object cpu types\n"
    "-v              : Verbose\n";

TEST(Librarian, WritesEveryModuleInOrderAndListsTheirGlobals) {
  TempDir dir;
  Program p(dir);
  LinkResult r = krellib(dir, {"-v", "lib.a", "ab.obj", "c.obj", "d.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Add Module: a.s\nAdd Module: b.s\nAdd Module: c.s\nAdd Module: d.s\n");
  EXPECT_EQ(r.err, "");
  // Told apart from an object file, whose first record is FILENAME (0).
  EXPECT_NE(dir.read("lib.a").at(0), '\0');

  const char* listing = "a.s: f1\nb.s: f2\nc.s: unused spare\nd.s: g\n";
  r = krellib(dir, {"-t", "lib.a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, listing);

  // A library is an input like an object file; its modules keep their order.
  r = krellib(dir, {"two.a", "d.obj", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(krellib(dir, {"-t", "two.a"}).out, std::string("d.s: g\n") + listing);
  // A library can be its own input: every input is read before it is replaced.
  r = krellib(dir, {"two.a", "two.a", "c.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(krellib(dir, {"-t", "two.a"}).out, std::string("d.s: g\n") + listing + "c.s: unused spare\n");
  // An export named twice is listed once.
  dir.write("twice.obj", module("t.s", Obj().global("x").global("x").label("x")));
  ASSERT_EQ(krellib(dir, {"t.a", "twice.obj"}).status, 0);
  EXPECT_EQ(krellib(dir, {"-t", "t.a"}).out, "t.s: x\n");
}

TEST(Librarian, HelpText) {
  TempDir dir;
  Program p(dir);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"out.a"}, {"-t"}, {"-h", "out.a", "c.obj"}, {"-v", "-multicpu"}}) {
    LinkResult r = krellib(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir.exists("out.a"));
  }
}

TEST(Librarian, FaultyInputsLeaveNoLibrary) {
  TempDir dir;
  Program p(dir);
  std::string c(p.c.bytes.begin(), p.c.bytes.end());
  write_bytes(dir, "empty.obj", "");
  write_bytes(dir, "text.obj", "section text\n");
  write_bytes(dir, "cut.obj", c.substr(0, c.size() - 3));             // inside the last record
  write_bytes(dir, "cuthead.obj", c + std::string("\x20\x01\x00", 3));  // a record head cut short
  dir.write("noend.obj", Obj().begin("n.s").db({1}));
  dir.write("lead.obj", Obj().db({1}).append(p.c));                   // records before FILENAME
  dir.write("trail.obj", Obj(p.c).db({1}));                           // records after END OF FILE
  dir.write("nested.obj", Obj().begin("n.s").append(p.c));            // FILENAME inside a module
  dir.write("x86.obj", module("x.s", Obj().db({1}), RT_CPU_8086));
  ASSERT_EQ(krellib(dir, {"good.a", "c.obj"}).status, 0);
  std::string good = dir.read("good.a");
  write_bytes(dir, "short.a", good.substr(0, good.size() - 1));
  std::string flipped = good;
  flipped[flipped.size() - 4] ^= 0x40;  // inside the module's END OF FILE name
  write_bytes(dir, "flipped.a", flipped);
  write_bytes(dir, "head.a", good.substr(0, 12));

  struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"out.a", "c.obj", "missing.obj"}, "error: can't open file: missing.obj"},
      {{"out.a", "c.obj", "."}, "error: can't open file: ."},
      {{"out.a", "empty.obj"}, "error: not an object file: empty.obj"},
      {{"out.a", "text.obj"}, "error: not an object file: text.obj"},
      {{"out.a", "cut.obj"}, "error: not an object file: cut.obj"},
      {{"out.a", "cuthead.obj"}, "error: not an object file: cuthead.obj"},
      {{"out.a", "noend.obj"}, "error: not an object file: noend.obj"},
      {{"out.a", "lead.obj"}, "error: not an object file: lead.obj"},
      {{"out.a", "trail.obj"}, "error: not an object file: trail.obj"},
      {{"out.a", "nested.obj"}, "error: not an object file: nested.obj"},
      {{"out.a", "c.obj", "short.a"}, "error: damaged library: short.a"},
      {{"out.a", "flipped.a"}, "error: damaged library: flipped.a"},
      {{"out.a", "head.a"}, "error: damaged library: head.a"},
      {{"-t", "short.a"}, "error: damaged library: short.a"},
      {{"out.a", "c.obj", "x86.obj"}, "error: mismatch cpu type at file: x86.obj"},
      {{"out.a", "c.obj", "x86.obj", "-multicpu"}, "error: mismatch cpu type at file: x86.obj"},
      {{"no/such/dir.a", "c.obj"}, "error: can't create file: no/such/dir.a"},
  };
  for (const auto& k : cases) {
    write_bytes(dir, "out.a", "old");
    LinkResult r = krellib(dir, k.args);
    EXPECT_EQ(r.status, 1) << k.err;
    EXPECT_EQ(r.err, std::string(k.err) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("out.a"), "old") << k.err;  // the target is left as it was
  }
  // Modules of several processors, as the linker takes them with -multicpu.
  LinkResult r = krellib(dir, {"multi.a", "c.obj", "-multicpu", "x86.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(krellib(dir, {"-t", "multi.a"}).out, "c.s: unused spare\nx.s:\n");
}

// Links the arguments to a.bin and a.sym; the image and the symbol file.
struct Linked {
  int status;
  std::string err, out, image, sym;
};
Linked link(const TempDir& dir, std::vector<std::string> args) {
  std::filesystem::remove(dir.file("a.bin"));
  std::filesystem::remove(dir.file("a.sym"));
  args.insert(args.begin(), {"-v", "-align", "1", "-text", "0x100", "-sym", "a.sym"});
  LinkResult r = dir.link(args);
  return {r.status, r.err, r.out, std::string(r.image.begin(), r.image.end()),
          dir.exists("a.sym") ? dir.read("a.sym") : ""};
}

TEST(LibraryLink, SameImageAsTheModulesAsObjectFiles) {
  TempDir dir;
  Program p(dir);
  ASSERT_EQ(krellib(dir, {"lib.a", "ab.obj", "c.obj", "d.obj"}).status, 0);
  dir.write("first.obj", module("first.s", Obj().ref("start").emit16r()));
  struct {
    std::vector<std::string> with_lib, with_objects;
  } cases[] = {
      {{"main.obj", "lib.a"}, {"main.obj", "ab.obj", "c.obj", "d.obj"}},
      // Before the module that uses it: first.s reaches main.s, which
      // reaches the library's modules.
      {{"first.obj", "lib.a", "main.obj"}, {"first.obj", "ab.obj", "c.obj", "d.obj", "main.obj"}},
      // A library first gives the first module.
      {{"lib.a"}, {"ab.obj", "c.obj", "d.obj"}},
  };
  for (const auto& k : cases) {
    Linked l = link(dir, k.with_lib);
    Linked o = link(dir, k.with_objects);
    ASSERT_EQ(l.status, 0) << l.err;
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(hex(std::vector<uint8_t>(l.image.begin(), l.image.end())),
              hex(std::vector<uint8_t>(o.image.begin(), o.image.end())));
    EXPECT_EQ(l.sym, o.sym);
    EXPECT_EQ(l.out.find("c.s"), std::string::npos) << l.out;  // never even added
  }
  Linked l = link(dir, {"main.obj", "lib.a"});
  EXPECT_EQ(hex(std::vector<uint8_t>(l.image.begin(), l.image.end())),
            "10 05 01 09 01 a1 08 01 b2 d4 0c 01 11 b3");
  EXPECT_EQ(l.out,
            "Add Object File: main.s\n"
            "Add Library File: lib.a\n"
            "Add Library Module: a.s [lib.a]\n"
            "Add Library Module: b.s [lib.a]\n"
            "Add Library Module: d.s [lib.a]\n"
            "Reference: f1 [main.s -> a.s]\n"
            "Reference: f2 [a.s -> b.s]\n"
            "Reference: g [main.s -> d.s]\n"
            "Reference: __text_end__ [d.s -> main.s]\n");
}

// Modules with the 32-bit records in a library: their constants are their
// own (k.s, which exports the name f.s defines for itself, is not reached),
// and the image is that of the object files.
TEST(LibraryLink, ModulesWithThirtyTwoBitRecords) {
  TempDir dir;
  dir.write("main.obj", module("main.s", Obj().ref("wide").rec(RT_EMIT_32BIT).ref("f").emit16r()));
  dir.write("w.obj", module("w.s", Obj().global("wide").rec(RT_CONSTANT_32, 0x1170, 1, "wide")));
  dir.write("f.obj", module("f.s", Obj().global("f").label("f").ref("k").rec(RT_EMIT_32BIT)
                                        .rec(RT_CONSTANT_32, 0, 2, "k").rec(RT_PUSH_VALUE_32, 3, 4)
                                        .rec(RT_EMIT_32BIT)));
  dir.write("k.obj", module("k.s", Obj().global("k").constant("k", 5).db({0xee})));
  ASSERT_EQ(krellib(dir, {"lib.a", "w.obj", "f.obj", "k.obj"}).status, 0);
  Linked l = link(dir, {"main.obj", "lib.a"});
  Linked o = link(dir, {"main.obj", "w.obj", "f.obj"});
  ASSERT_EQ(l.status, 0) << l.err;
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(hex(std::vector<uint8_t>(l.image.begin(), l.image.end())),
            "70 11 01 00 06 01 00 00 02 00 03 00 04 00");
  EXPECT_EQ(l.image, o.image);
  EXPECT_EQ(l.sym, o.sym);
  EXPECT_EQ(l.out.find("k.s"), std::string::npos) << l.out;
  LinkResult t = krellib(dir, {"-t", "lib.a"});
  EXPECT_EQ(t.out, "w.s: wide\nf.s: f\nk.s: k\n");
}

TEST(LibraryLink, TheLastExporterOfANameWinsAsWithObjectFiles) {
  TempDir dir;
  Program p(dir);
  dir.write("g2.obj", module("g2.s", Obj().global("g").label("g").db({0xE5})));
  ASSERT_EQ(krellib(dir, {"lib.a", "ab.obj", "c.obj", "d.obj"}).status, 0);
  for (const auto& order : {std::vector<std::string>{"main.obj", "lib.a", "g2.obj"},
                            std::vector<std::string>{"main.obj", "g2.obj", "lib.a"}}) {
    std::vector<std::string> objects;
    for (const std::string& f : order)
      if (f == "lib.a") objects.insert(objects.end(), {"ab.obj", "c.obj", "d.obj"});
      else objects.push_back(f);
    Linked l = link(dir, order);
    Linked o = link(dir, objects);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.image, o.image);
    EXPECT_EQ(l.sym, o.sym);
  }
}

TEST(LibraryLink, OnlyTheReachedModulesAreRead) {
  TempDir dir;
  Program p(dir);
  ASSERT_EQ(krellib(dir, {"lib.a", "ab.obj", "c.obj", "d.obj"}).status, 0);
  const std::string lib = dir.read("lib.a");
  Linked good = link(dir, {"main.obj", "lib.a"});
  ASSERT_EQ(good.status, 0) << good.err;

  // A byte of the unreached c.s changed: nothing reads it, the link is the same.
  std::string c_data = "\x20\x01\x00\x00\x00\x00\xc3"s;
  size_t at = lib.find(c_data);
  ASSERT_NE(at, std::string::npos);
  std::string damaged = lib;
  damaged[at + 6] = '\x99';
  write_bytes(dir, "lib.a", damaged);
  Linked l = link(dir, {"main.obj", "lib.a"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.image, good.image);

  // The same in b.s, which the program reaches through a.s.
  std::string b_data = "\x20\x01\x00\x00\x00\x00\xb2"s;
  damaged = lib;
  damaged[lib.find(b_data) + 6] = '\x99';
  std::string cut = lib.substr(0, lib.size() - 1);
  std::string index = lib;
  index[lib.find("unused")] = 'U';
  std::string magic_only = lib.substr(0, 8);
  for (const std::string& bad : {damaged, cut, index, magic_only}) {
    write_bytes(dir, "lib.a", bad);
    l = link(dir, {"main.obj", "lib.a"});
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, "error: damaged library: lib.a\n");
    EXPECT_FALSE(dir.exists("a.bin"));
  }
}

TEST(LibraryLink, ProcessorCheck) {
  TempDir dir;
  Program p(dir);
  dir.write("x86.obj", module("x.s", Obj().global("g").label("g").db({0x90}), RT_CPU_8086));
  ASSERT_EQ(krellib(dir, {"mixed.a", "c.obj", "-multicpu", "x86.obj"}).status, 0);
  Linked l = link(dir, {"main.obj", "ab.obj", "mixed.a"});
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err, "error: mismatch cpu type at file: mixed.a\n");
  l = link(dir, {"main.obj", "ab.obj", "-multicpu", "mixed.a"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.image.find('\x90'), std::string::npos);
}

TEST(LibraryLink, AnEmptyLibraryAddsNoModule) {
  TempDir dir;
  Program p(dir);
  // Only a library tool with no inputs could write it; the linker takes it.
  ASSERT_EQ(krellib(dir, {"c.a", "c.obj"}).status, 0);
  std::string lib = dir.read("c.a");
  std::string empty = lib.substr(0, 8) + std::string(12, '\0');
  // The CRC-32 of no bytes is 0, so an empty index needs no checksum bytes.
  write_bytes(dir, "empty.a", empty);
  LinkResult r = dir.link({"empty.a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Usage: krellink-bin"), std::string::npos);
  Linked l = link(dir, {"main.obj", "ab.obj", "d.obj", "empty.a"});
  EXPECT_EQ(l.status, 0) << l.err;
}

}  // namespace
}  // namespace krel::test

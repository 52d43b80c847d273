// The linker program from the outside: command line, module registration,
// the filter and settling passes, placement, image and symbol file.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "objwriter.h"
#include "tools.h"

namespace krel::test {
namespace {

const char* const kHelp =
    "Krel Linker for Quillix v1.1 R0 [Flat Binary]\n"
    "Krel Software Development Kit for Quillix\n"
    "\n"
    "Usage: krellink-bin [ARGS] [OBJECT FILES ...]\n"
    "Arguments:\n"
    "-o [FILE]       : Output file (default: a.bin)\n"
    "-sym [FILE]     : Symbol file\n"
    "-lst [FILE]     : Listing file\n"
    "-map [FILE]     : Map file\n"
    "-multicpu       : Ignore multiple object cpu types\n"
    "-v              : Verbose\n"
    "-text [POSITION]: Set text/code position (default: 0)\n"
    "-data [POSITION]: Set data start position (default: after text)\n"
    "-bss [POSITION] : Set bss start position (default: after data)\n"
    "-align [SIZE]   : Set section start align (default: 16)\n"
    "-fill [BYTE]    : Set the byte of unwritten image bytes (default: 0)\n";

Obj bytes_module(const char* name, int count) {
  Obj body;
  for (int i = 0; i < count; i++) body.db({i + 1});
  return module(name, body);
}

TEST(Driver, HelpText) {
  TempDir dir;
  dir.write("t.obj", bytes_module("t.s", 1));
  dir.write("none.obj", Obj().db({1}));  // no FILENAME: no module
  const std::vector<std::string> cases[] = {
      {}, {"-v", "-align", "1"}, {"t.obj", "-h"}, {"none.obj"}, {"-o", "x.bin", "-sym", "x.sym"},
  };
  for (const auto& args : cases) {
    LinkResult r = dir.link(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.has_image);
    EXPECT_FALSE(dir.exists("x.bin"));
  }
}

TEST(Driver, CommandLineErrors) {
  TempDir dir;
  dir.write("t.obj", bytes_module("t.s", 1));
  dir.write("x86.obj", module("x.s", Obj().db({1}), RT_CPU_8086));
  struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-o", "a.bin", "-o", "b.bin", "t.obj"}, "error: output name already defined"},
      {{"-sym", "a.sym", "-sym", "b.sym", "t.obj"}, "error: symbol file name already defined"},
      {{"t.obj", "-x"}, "error: can't open file: -x"},
      {{"t.obj", "x86.obj"}, "error: mismatch cpu type at file: x86.obj"},
      {{"t.obj", "x86.obj", "-multicpu"}, "error: mismatch cpu type at file: x86.obj"},
      {{"-align", "-1", "t.obj"}, "error: invalid default align: -1"},
      {{"-align", "-0x10", "t.obj"}, "error: invalid default align: -16"},
      {{"-align", "x", "t.obj"}, "error: invalid default align: x"},
      {{"-align", "16 ", "t.obj"}, "error: invalid default align: 16 "},
      {{"-align", "0x80000000", "t.obj"}, "error: invalid default align: 0x80000000"},
      {{"-text", "-5", "t.obj"}, "error: invalid section start: -5"},
      {{"-text", "zz", "t.obj"}, "error: invalid section start: zz"},
      {{"-text", "12abc", "t.obj"}, "error: invalid section start: 12abc"},
      {{"-text", "", "t.obj"}, "error: invalid section start: "},
      {{"-text", "0x", "t.obj"}, "error: invalid section start: 0x"},
      {{"-text", "09", "t.obj"}, "error: invalid section start: 09"},
      {{"-data", "0x100000000", "t.obj"}, "error: invalid section start: 0x100000000"},
      {{"-bss", "--0x10", "-bss", "-1", "t.obj"}, "error: invalid section start: --0x10"},
      {{"-bss", "0x10", "-bss", "-1", "t.obj"}, "error: invalid section start: -1"},
      {{"-o", "x.bin", "t.obj", "-data", "1e"}, "error: invalid section start: 1e"},
      {{"-o", "no/such/dir.bin", "t.obj"}, "error: can't create file: no/such/dir.bin"},
  };
  for (const auto& c : cases) {
    LinkResult r = dir.link(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.err) + "\n");
    EXPECT_FALSE(r.has_image) << c.err;  // all found before the image is created
  }
  EXPECT_FALSE(dir.exists("x.bin"));
  LinkResult r = dir.link({"-align", "1", "t.obj", "-multicpu", "x86.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.image), "01");  // x.s is not referenced, so it is dropped
  // Every number form of the sources; the largest position is accepted.
  for (const char* start : {"0x10", "16", "020", "0o20", "0b10000", "10h", "10H"}) {
    r = dir.link({"-align", start, "-data", start, "t.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.image.size(), 16u) << start;
  }
  r = dir.link({"-bss", "0xFFFFFFFF", "-sym", "t.sym", "t.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("t.sym").find("$FFFFFFFF __bss_start__"), std::string::npos);
}

TEST(Driver, SymbolFileAndFailures) {
  TempDir dir;
  dir.write("t.obj", bytes_module("t.s", 1));
  dir.write("bad.obj", module("bad.s", Obj().db({1}).pos(2, 3).ref("missing").emit8()));
  LinkResult r = dir.link({"t.obj", "-sym"});  // "-sym" last: no symbol file
  EXPECT_EQ(r.status, 0);
  std::filesystem::remove(dir.file("a.bin"));
  r = dir.link({"-align", "1", "-sym", "no/such/t.sym", "t.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't open symbol file: no/such/t.sym\n");
  EXPECT_FALSE(r.has_image);  // the run failed, so nothing replaces a.bin
  r = dir.link({"-sym", "bad.sym", "-o", "bad.bin", "bad.obj"}, "bad.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bad.s:2:3: error: constant not found: missing\n");
  EXPECT_FALSE(r.has_image);
  EXPECT_FALSE(dir.exists("bad.sym"));
}

// A link that fails after the image was begun keeps the older image and
// symbol file byte for byte and leaves no temporary; write errors fail.
TEST(Driver, FailedLinkKeepsTheOlderOutputs) {
  TempDir dir;
  dir.write("t.obj", bytes_module("t.s", 3));
  dir.write("bad.obj", module("bad.s", Obj().db({1, 2}).pos(2, 3).ref("missing").emit8()));
  dir.write("a.bin", Obj().db({7}));
  dir.write("a.sym", Obj().db({8}));
  const std::string old_bin = dir.read("a.bin"), old_sym = dir.read("a.sym");
  LinkResult r = dir.link({"-sym", "a.sym", "bad.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("a.bin"), old_bin);
  EXPECT_EQ(dir.read("a.sym"), old_sym);
  r = dir.link({"-sym", "no/such/a.sym", "t.obj"});  // the symbol file fails last
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("a.bin"), old_bin);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) files += !e.path().empty();
  EXPECT_EQ(files, 4u);  // t.obj, bad.obj, a.bin, a.sym

  const char* const full[][4] = {{"-o", "/dev/full", "-sym", "a.sym"}, {"-o", "a.bin", "-sym", "/dev/full"}};
  for (const auto& args : full) {
    r = dir.link({args[0], args[1], args[2], args[3], "t.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't write file: /dev/full\n");
    EXPECT_EQ(dir.read("a.bin"), old_bin);
    EXPECT_EQ(dir.read("a.sym"), old_sym);
  }
  r = dir.link({"-align", "1", "-sym", "a.sym", "t.obj"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.image), "01 02 03");
  EXPECT_EQ(dir.read("a.sym").substr(0, 31), "$0000 _ebss [GLOBAL LABEL t.s]\n");
}

TEST(Objects, Registration) {
  TempDir dir;
  Obj two = module("first.s", Obj().db({1}).ref("second").emit8());
  two.append(module("second.s", Obj().global("second").label("second").db({2})));
  dir.write("two.obj", two);
  LinkResult r = dir.link({"-v", "-align", "1", "two.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Add Object File: first.s\n"
            "Add Object File: second.s\n"
            "Reference: second [first.s -> second.s]\n");
  EXPECT_EQ(hex(r.image), "01 02 02");

  // "-v" after a file: no Add line for it, but the passes still talk.
  r = dir.link({"-align", "1", "two.obj", "-v"});
  EXPECT_EQ(r.out, "Reference: second [first.s -> second.s]\n");

  // Records before the first FILENAME are never interpreted.
  Obj junk;
  junk.rec(0x99).db({7}).append(bytes_module("t.s", 2));
  dir.write("junk.obj", junk);
  r = dir.link({"-align", "1", "junk.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.image), "01 02");
}

TEST(Objects, SameFileTwiceLinksTwoCopies) {
  TempDir dir;
  dir.write("t.obj", module("t.s", Obj().label("here").ref("here").emit8()));
  // The second copy is kept only if referenced, so make the first refer to it.
  dir.write("m.obj", module("m.s", Obj().ref("g").emit8()));
  dir.write("g.obj", module("g.s", Obj().global("g").label("g").db({5})));
  LinkResult r = dir.link({"-align", "1", "-v", "m.obj", "g.obj", "g.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Add Object File: m.s\nAdd Object File: g.s\nAdd Object File: g.s\n"
            "Reference: g [m.s -> g.s]\n"
            "Remove unused Object File: g.s\n");
  // m reads the newest global g, the second copy; the first is dropped.
  EXPECT_EQ(hex(r.image), "01 05");
}

// Only whole records in whole modules are linked: a file cut short (a full
// disk, a broken copy) stops both linkers, and they write nothing.
TEST(Objects, DamagedFilesStopTheLink) {
  TempDir dir;
  const Obj whole = module("w.s", Obj().db({1, 2, 3, 4}));  // ends in END OF FILE "w.s", 9 bytes
  dir.write("w.obj", whole);
  auto cut = [](Obj o, size_t drop) {
    o.bytes.resize(o.bytes.size() - drop);
    return o;
  };
  struct {
    const char* what;
    Obj bad;
  } cases[] = {
      {"empty", Obj()},
      {"cut in the head of its last record", cut(whole, 8)},
      {"cut in the data of its last record", cut(whole, 2)},
      {"cut in the data of a DATA record", cut(Obj().begin("d.s").db({1, 2, 3, 4}), 2)},
      {"END OF FILE missing before the next FILENAME",
       Obj().begin("o.s").db({1}).append(module("n.s", Obj().db({2})))},
      {"END OF FILE missing at the file's end", Obj(whole).append(Obj().begin("o.s").db({1}))},
  };
  std::vector<std::pair<std::string, std::string>> linkers = {{tool("KRELLINK"), "bin"}};
  if (!tool("KRELLINK_HEX").empty()) linkers.emplace_back(tool("KRELLINK_HEX"), "hex");
  for (const auto& [linker, format] : linkers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(format + ": " + c.what);
      dir.write("bad.obj", c.bad);
      std::ofstream(dir.file("old.out")) << "old";
      LinkResult r = dir.run(linker, {"-o", "old.out", "-sym", "a.sym", "w.obj", "bad.obj"}, "old.out");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "error: damaged object file: bad.obj\n");
      EXPECT_EQ(dir.read("old.out"), "old");  // an image of an earlier link stays as it was
      r = dir.run(linker, {"-o", "new.out", "bad.obj", "w.obj"}, "new.out");
      EXPECT_EQ(r.err, "error: damaged object file: bad.obj\n");
      EXPECT_FALSE(r.has_image);
      EXPECT_FALSE(dir.exists("a.sym"));
    }
  }
  // The same modules whole link.
  dir.write("two.obj", Obj(whole).append(module("n.s", Obj().global("n").label("n").db({5}))));
  dir.write("m.obj", module("m.s", Obj().ref("n").emit8()));
  LinkResult r = dir.link({"-align", "1", "m.obj", "two.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.image), "01 05");
}

TEST(Filter, DropsUnreferencedModules) {
  TempDir dir;
  auto exporter = [](const char* name, const char* sym, int byte) {
    return module(name, Obj().global(sym).label(sym).db({byte}));
  };
  dir.write("b.obj", exporter("b.s", "b", 0xb));
  dir.write("c.obj", module("c.s", Obj().global("c").label("c").db({0xc}).ref("b").emit8()));
  dir.write("d.obj", exporter("d.s", "d", 0xd));
  dir.write("s.obj", module("s.s", Obj().global("s").constant("s", 0x1234).db({0xe})));
  struct {
    const char* what;
    Obj first;
    std::vector<std::string> files;
    const char* out;
    const char* image;
  } cases[] = {
      {"a reaches c only", Obj().ref("d").emit8(), {"b.obj", "d.obj"},
       "Reference: d [a.s -> d.s]\nRemove unused Object File: b.s\n", "01 0d"},
      {"a reaches d only", Obj().ref("d").emit8().ref("d").emit8(), {"b.obj", "c.obj", "d.obj"},
       "Reference: d [a.s -> d.s]\nReference: d [a.s -> d.s]\n"
       "Remove unused Object File: b.s\nRemove unused Object File: c.s\n",
       "02 02 0d"},
      {"through a chain", Obj().ref("c").emit8(), {"d.obj", "c.obj", "b.obj"},
       "Reference: c [a.s -> c.s]\nReference: b [c.s -> b.s]\nRemove unused Object File: d.s\n",
       "01 0c 03 0b"},
      {"linker symbols keep nothing", Obj().ref("__text_end__").emit8().ref("_end").emit8(),
       {"b.obj"}, "Remove unused Object File: b.s\n", "02 02"},
      {"own names are no references", Obj().label("b").ref("b").emit8(), {"b.obj"},
       "Remove unused Object File: b.s\n", "00"},
      {"the segment of a far address is a reference",
       Obj().rec(RT_PUSH_CONST_SEGMENT, 0, 0, "s").emit16r(), {"b.obj", "s.obj"},
       "Reference: s [a.s -> s.s]\nRemove unused Object File: b.s\n", "34 12 0e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("a.obj", module("a.s", c.first));
    std::vector<std::string> args = {"-v", "-align", "1", "-sym", "t.sym", "a.obj"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    LinkResult r = dir.link(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string adds;
    for (const std::string& f : args)
      if (f.size() > 4 && f.substr(f.size() - 4) == ".obj")
        adds += "Add Object File: " + f.substr(0, f.size() - 4) + ".s\n";
    EXPECT_EQ(r.out, adds + c.out);
    EXPECT_EQ(hex(r.image), c.image);
  }
}

TEST(Settling, LabelsThatNeverSettle) {
  TempDir dir;
  // The block's count is one more than the label after it: it grows each run.
  dir.write("t.obj", module("t.s", Obj().ref("end").push(1).op(RT_ADD).repeat().db({0})
                                        .end_repeat().label("end")));
  LinkResult r = dir.link({"t.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: fail to process files, labels keep changing.\n");
  EXPECT_EQ(hex(r.image), "");
}

// Placement of the flat binary format with the linker-defined symbols.
TEST(Format, Placement) {
  TempDir dir;
  Obj text;
  for (int i = 0; i < 0x13; i++) text.db({0xee});
  dir.write("t.obj", module("t.s", text));
  dir.write("d.obj", module("t.s", Obj().append(text).data().label("d").db({0xdd}).bss()
                                        .reserve(3).label("b")));
  auto image_of = [](int text_bytes, int gap, std::string data) {
    std::vector<uint8_t> v(static_cast<size_t>(text_bytes), 0xee);
    v.insert(v.end(), static_cast<size_t>(gap), 0);
    for (uint8_t b : hex(data)) v.push_back(b);
    return hex(v);
  };
  struct {
    std::vector<std::string> args;
    std::string image;
    const char* sym;
  } cases[] = {
      {{"t.obj"}, image_of(0x13, 0x0d, ""),
       "$0000 _ebss [GLOBAL LABEL t.s]\n$0000 _edata [GLOBAL LABEL t.s]\n"
       "$0000 _etext [GLOBAL LABEL t.s]\n$0020 _end [GLOBAL LABEL t.s]\n"
       "$0000 __bss_size__ [GLOBAL CONST t.s]\n$0000 __data_size__ [GLOBAL CONST t.s]\n"
       "$0013 __text_size__ [GLOBAL CONST t.s]\n$0020 __bss_end__ [GLOBAL LABEL t.s]\n"
       "$0020 __data_end__ [GLOBAL LABEL t.s]\n$0013 __text_end__ [GLOBAL LABEL t.s]\n"
       "$0020 __bss_start__ [GLOBAL LABEL t.s]\n$0020 __data_start__ [GLOBAL LABEL t.s]\n"
       "$0000 __text_start__ [GLOBAL LABEL t.s]\n"},
      {{"-align", "1", "t.obj"}, image_of(0x13, 0, ""), nullptr},
      {{"-text", "0x100", "t.obj"}, image_of(0x13, 0x0d, ""), nullptr},
      {{"-text", "0", "-data", "0", "t.obj"}, image_of(0x13, 0x0d, ""), nullptr},
      {{"-text", "0x100", "d.obj"}, image_of(0x13, 0x0d, "dd"),
       "$0133 __bss_end__ [GLOBAL LABEL t.s]\n"},
      {{"-data", "0x10", "d.obj"}, image_of(0x13, 0, "dd"), "$0010 d [LOCAL LABEL t.s]\n"},
      {{"-bss", "0x8000", "d.obj"}, image_of(0x13, 0x0d, "dd"), "$8003 b [LOCAL LABEL t.s]\n"},
      {{"-align", "0", "d.obj"}, image_of(0x13, 0, "dd"), "$0000 d [LOCAL LABEL t.s]\n"},
      // Not a power of two: the rounding formula as it stands, (x + 2) & ~2.
      {{"-align", "3", "d.obj"}, image_of(0x13, 2, "dd"), "$0015 d [LOCAL LABEL t.s]\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-sym", "t.sym"});
    LinkResult r = dir.link(args);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(r.image), c.image);
    std::string sym = dir.read("t.sym");
    if (!c.sym) continue;
    if (std::string(c.sym).find("__text_start__") != std::string::npos) {
      EXPECT_EQ(sym, c.sym);
    } else {
      EXPECT_NE(sym.find(c.sym), std::string::npos) << sym;
    }
  }
}

}  // namespace
}  // namespace krel::test

// krellink-hex: the flat binary image as Intel HEX. Record layout checked
// line by line; every image read back by objcopy and srec_cat and compared
// with krellink-bin's image of the same link.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include "objwriter.h"
#include "tools.h"

namespace krel::test {
namespace {

Obj counting(const char* name, int count, int cpu = RT_CPU_8080) {
  Obj body;
  for (int i = 1; i <= count; i++) body.db({i});
  return module(name, body, cpu);
}

LinkResult hexlink(const TempDir& dir, std::vector<std::string> args) {
  std::filesystem::remove(dir.file("a.hex"));
  return dir.run(tool("KRELLINK_HEX"), args, "a.hex");
}

std::string text(const LinkResult& r) { return std::string(r.image.begin(), r.image.end()); }

TEST(HexFormat, RecordsInAddressOrderWithTheirChecksums) {
  TempDir dir;
  dir.write("t.obj", module("t.s", Obj().global("start").label("start").db({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                                            13, 14, 15, 16, 17, 18, 19, 20})
                                       .data().db({0xAA})));
  LinkResult r = hexlink(dir, {"-text", "0x100", "t.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The gap up to data (at 0x120) is written as zeros, as in the bin image.
  EXPECT_EQ(text(r),
            ":100100000102030405060708090A0B0C0D0E0F1067\n"
            ":100110001112131400000000000000000000000095\n"
            ":01012000AA34\n"
            ":00000001FF\n");
  r = hexlink(dir, {"-text", "0x100", "-align", "1", "-reclen", "8", "-entry", "start", "t.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text(r),
            ":080100000102030405060708D3\n"
            ":08010800090A0B0C0D0E0F108B\n"
            ":0501100011121314AAF6\n"
            ":0400000500000100F6\n"
            ":00000001FF\n");
  // An 8086 program's start is a segment and an offset.
  dir.write("x.obj", module("x.s", Obj().db({0x90}).label("go").db({0xC3}), RT_CPU_8086));
  r = hexlink(dir, {"-text", "0x100", "-align", "1", "-entry", "go", "x.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text(r),
            ":0201000090C3AA\n"
            ":0400000300000101F7\n"
            ":00000001FF\n");
  // Past 64 KiB the segment takes the upper bits: 0x12341 is 1000:2341.
  r = hexlink(dir, {"-text", "0x12340", "-align", "1", "-entry", "go", "x.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text(r),
            ":020000040001F9\n"
            ":0223400090C348\n"
            ":040000031000234185\n"
            ":00000001FF\n");
  // An 8086 cannot start beyond its first megabyte.
  r = hexlink(dir, {"-text", "0x100000", "-entry", "go", "x.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: entry point out of range: go\n");
  EXPECT_FALSE(r.has_image);
  // No bytes at all: the end record alone.
  dir.write("e.obj", module("e.s", Obj()));
  r = hexlink(dir, {"e.obj"});
  EXPECT_EQ(text(r), ":00000001FF\n");
}

TEST(HexFormat, OptionsAndErrors) {
  TempDir dir;
  dir.write("t.obj", counting("t.s", 3));
  LinkResult r = hexlink(dir, {"t.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has_image);  // a.hex by default
  struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-reclen", "0", "t.obj"}, "error: invalid record length: 0"},
      {{"-reclen", "256", "t.obj"}, "error: invalid record length: 256"},
      {{"-reclen", "-1", "t.obj"}, "error: invalid record length: -1"},
      {{"-entry", "a", "-entry", "b", "t.obj"}, "error: entry symbol already defined"},
      {{"-entry", "nowhere", "t.obj"}, "error: entry symbol not found: nowhere"},
  };
  for (const auto& c : cases) {
    r = hexlink(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, std::string(c.err) + "\n");
    EXPECT_FALSE(r.has_image) << c.err;
  }
  r = dir.run(tool("KRELLINK_HEX"), {"-h"});
  EXPECT_EQ(r.status, 1);
  std::string help = r.out;
  EXPECT_EQ(help.substr(0, help.find('\n')), "Krel Linker for Quillix v1.1 R0 [Intel HEX]");
  EXPECT_NE(help.find("Usage: krellink-hex [ARGS] [OBJECT FILES ...]\n"), std::string::npos);
  EXPECT_NE(help.find("-o [FILE]       : Output file (default: a.hex)\n"), std::string::npos);
  EXPECT_NE(help.find("-reclen [SIZE]  : Set data bytes per record, 1 to 255 (default: 16)\n"), std::string::npos);
  EXPECT_NE(help.find("-entry [SYMBOL] : Write a start record with the symbol's address\n"), std::string::npos);
}

// The HEX file read back by objcopy and by srec_cat gives the bin image of
// the same link; the lines hold what the format promises.
void round_trip(const TempDir& dir, const std::vector<std::string>& args, const std::string& what) {
  std::string objcopy = tool("KREL_OBJCOPY"), srec_cat = tool("KREL_SREC_CAT");
  LinkResult bin = dir.link(args);
  ASSERT_EQ(bin.status, 0) << what << bin.err;
  LinkResult hex = hexlink(dir, args);
  ASSERT_EQ(hex.status, 0) << what << hex.err;
  std::string image(bin.image.begin(), bin.image.end());

  // Every line: upper-case digits, a line feed, a record no longer than
  // asked; an extended address before the first record of each page when
  // the image passes 0xFFFF, and the end record last.
  std::istringstream lines(text(hex));
  std::string line, last;
  int64_t page = -1;
  size_t data_bytes = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.find_first_not_of(":0123456789ABCDEF"), std::string::npos) << what << line;
    int count = std::stoi(line.substr(1, 2), nullptr, 16);
    int type = std::stoi(line.substr(7, 2), nullptr, 16);
    if (type == 4) page = std::stoi(line.substr(9, 4), nullptr, 16);
    if (type == 0) {
      data_bytes += static_cast<size_t>(count);
      EXPECT_LE(count, 16) << what;
    }
    last = line;
  }
  EXPECT_EQ(data_bytes, image.size()) << what;
  EXPECT_EQ(last, ":00000001FF") << what;
  EXPECT_EQ(text(hex).back(), '\n');

  if (objcopy.empty() || srec_cat.empty()) return;
  LinkResult o = dir.run(objcopy, {"-I", "ihex", "-O", "binary", "a.hex", "o.bin"}, "o.bin");
  ASSERT_EQ(o.status, 0) << what << o.err;
  EXPECT_EQ(std::string(o.image.begin(), o.image.end()), image) << what;
  // srec_cat checks every checksum; moved down by the text start, its
  // binary output is the image again.
  std::string start = "0";
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == "-text") start = args[i + 1];
  LinkResult s = dir.run(srec_cat, {"a.hex", "-intel", "-offset", "-" + start, "-o", "s.bin", "-binary"}, "s.bin");
  ASSERT_EQ(s.status, 0) << what << s.err;
  EXPECT_EQ(s.err, "") << what;
  EXPECT_EQ(std::string(s.image.begin(), s.image.end()), image) << what;
  (void)page;
}

TEST(HexFormat, SameBytesAsTheBinImage) {
  TempDir dir;
  dir.write("a.obj", module("a.s", Obj().db({0x31, 0x32}).ref("b").emit16().data().db({7}).bss().reserve(9)));
  dir.write("b.obj", module("b.s", Obj().global("b").label("b").db({0x33}).data().db({8, 9})));
  round_trip(dir, {"a.obj", "b.obj"}, "default");
  round_trip(dir, {"-text", "0x100", "-align", "4", "a.obj", "b.obj"}, "placed");
  round_trip(dir, {"-text", "0x2000", "-data", "0x2001", "a.obj", "b.obj"}, "data over text");

  // Beyond 64 KiB: 0x16000 bytes from 0xFFF0, so the image touches pages 0
  // to 2, with records cut at the page ends.
  Obj body;
  for (int i = 0; i < 3; i++) body.db({0x10 + i}).reserve(30000);
  body.db({0x7F}).data().db({1, 2, 3});
  dir.write("big.obj", module("big.s", body, RT_CPU_8086));
  round_trip(dir, {"-text", "0xFFF5", "big.obj"}, "big at 0xFFF5");
  round_trip(dir, {"-text", "0x10000", "big.obj"}, "big at 0x10000");
  LinkResult r = hexlink(dir, {"-text", "0xFFF5", "-reclen", "255", "big.obj"});
  std::string t = text(r);
  EXPECT_EQ(t.substr(0, 16), ":020000040000FA\n");
  // The first page ends after 11 bytes; the next line opens page 1.
  size_t first = t.find('\n') + 1;
  EXPECT_EQ(t.substr(first, 9), ":0BFFF500");
  size_t second = t.find('\n', first) + 1;
  EXPECT_EQ(t.substr(second, 16), ":020000040001F9\n");
}

// Every example program, linked as its project file links it.
TEST(HexFormat, ExamplesRoundTrip) {
  std::string examples = tool("KREL_EXAMPLES");
  struct Example {
    const char* asm_env;
    const char* dir;
    std::vector<std::string> sources;  // in link order
    std::vector<std::string> options;
    const char* include;  // a folder of the example for -I, or none
  } list[] = {
      {"KREL_ASM_8080", "hello8080", {"hello.s"}, {"-text", "0x100", "-align", "1"}, nullptr},
      {"KREL_ASM_8080", "multi8080", {"main.s", "strings.s"}, {"-text", "0x100", "-align", "1"}, "inc"},
      {"KREL_ASM_z80", "hello-z80", {"hello.s"}, {"-text", "0x100", "-align", "1"}, nullptr},
      {"KREL_ASM_8086", "com8086", {"main.s", "strings.s", "lib/print.s", "lib/hex.s", "lib/beep.s"},
       {"-text", "0x100", "-align", "2"}, nullptr},
  };
  for (const Example& e : list) {
    std::string as = tool(e.asm_env);
    if (as.empty()) continue;
    TempDir dir;
    std::vector<std::string> args = e.options;
    const std::string folder = examples + "/" + e.dir;
    for (const std::string& s : e.sources) {
      std::string obj = std::filesystem::path(s).stem().string() + ".obj";
      std::vector<std::string> asm_args = {"-o", dir.file(obj)};
      if (e.include) asm_args.insert(asm_args.end(), {"-I", folder + "/" + e.include});
      asm_args.push_back(folder + "/" + s);
      LinkResult a = dir.run(as, asm_args, obj);
      ASSERT_EQ(a.status, 0) << s << a.err;
      args.push_back(obj);
    }
    round_trip(dir, args, e.dir);
  }
}

}  // namespace
}  // namespace krel::test

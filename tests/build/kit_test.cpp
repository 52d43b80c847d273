// The kit's programs seen from outside: every one answers --version with
// its name and the kit's version, and the assemblers' dependency files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runner.h"

namespace fs = std::filesystem;
using namespace krel::test;

namespace {

TEST(Kit, EveryProgramAnswersVersion) {
  fs::path tmp = make_temp_dir();
  const std::string line = " (Krel) " + tool("KREL_VERSION") + "\n";
  ASSERT_NE(tool("KREL_VERSION"), "");
  for (const Program& p : kit_programs) {
    std::string path = tool(p.tool);
    if (path.empty()) continue;
    // Also after other arguments (each program reads them in order).
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"-v", "--version"}, {"-o", "x", "--version", "y"}}) {
      std::vector<std::string> argv{path};
      argv.insert(argv.end(), args.begin(), args.end());
      Result r = run(argv, tmp);
      EXPECT_EQ(r.status, 0) << p.name;
      EXPECT_EQ(r.out, p.name + line);
      EXPECT_EQ(r.err, "") << p.name;
    }
    // -h keeps its status and banner.
    Result h = run({path, "-h"}, tmp);
    EXPECT_EQ(h.status, 1) << p.name;
    EXPECT_NE(h.out.find("v1.1 R0"), std::string::npos) << p.name;
  }
  fs::remove_all(tmp);
}

TEST(Kit, AssemblerDependencyFile) {
  std::string asm8080 = tool("KREL_ASM_8080");
  if (asm8080.empty()) GTEST_SKIP() << "krelasm-8080 is not built";
  fs::path tmp = make_temp_dir();
  fs::create_directory(tmp / "my dir");
  write_text(tmp / "my dir/a#1$.s", "nop\n");
  Result r = run({asm8080, "-o", "out $x.obj", "-deps", "out.d", "my dir/a#1$.s"}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  // Blanks and '#' behind a backslash, '$' doubled: as make and ninja read it.
  EXPECT_EQ(read_text(tmp / "out.d"), "out\\ $$x.obj: my\\ dir/a\\#1$$.s\n");
  EXPECT_TRUE(fs::exists(tmp / "out $x.obj"));

  // Included and incbin files, each once, in the order they were first read.
  fs::create_directory(tmp / "inc");
  write_text(tmp / "inc/defs.inc", "include \"more.inc\"\n");
  write_text(tmp / "inc/more.inc", "X equ 1\n");
  write_text(tmp / "blob.bin", "ab");
  write_text(tmp / "m.s", "include \"inc/defs.inc\"\nincbin \"blob.bin\"\ninclude \"inc/more.inc\"\n");
  r = run({asm8080, "-deps", "m.d", "m.s"}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(tmp / "m.d"), "a.obj: m.s inc/defs.inc inc/more.inc blob.bin\n");

  // A failed assembly writes none, and leaves no stale one behind unread.
  write_text(tmp / "bad.s", "nop\nadd 5\n");
  r = run({asm8080, "-deps", "bad.d", "bad.s"}, tmp);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(tmp / "bad.d"));
  fs::remove_all(tmp);
}

// krelbuild build with the real assembler: a changed include file makes its
// includer, and only that one, be assembled again.
TEST(Kit, BuildFollowsIncludesOfTheRealAssembler) {
  const std::string build = tool("KREL_BUILD"), asm8080 = tool("KREL_ASM_8080"), link = tool("KREL_LINK_BIN");
  if (asm8080.empty() || link.empty()) GTEST_SKIP() << "krelasm-8080 or krellink-bin is not built";
  fs::path tmp = make_temp_dir();
  fs::create_directory(tmp / "sdk");
  fs::create_symlink(asm8080, tmp / "sdk/krelasm-8080");
  fs::create_symlink(link, tmp / "sdk/krellink-bin");
  write_text(tmp / "app.prj", "[config]\nsdk_path = " + (tmp / "sdk").string() +
                                  "\n[files:8080]\nb.s\na.s\n[link:release]\nfilename = app.bin\n");
  write_text(tmp / "a.s", "include \"inc/defs.inc\"\nstart: mvi a, VALUE\n call sub1\n ret\n");
  write_text(tmp / "b.s", " global sub1\nsub1: ret\n");
  fs::create_directory(tmp / "inc");
  write_text(tmp / "inc/defs.inc", "VALUE equ 1\n");
  auto age = [&](const char* name, int seconds) {
    fs::last_write_time(tmp / name, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  };
  for (const char* f : {"a.s", "b.s", "inc/defs.inc", "app.prj"}) age(f, -100);
  Result r = run({build, "app.prj", "build", "release"}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(tmp / "app.bin").substr(0, 7), std::string("\x3e\x01\xcd\x06\x00\xc9\xc9", 7));
  const std::string deps = read_text(tmp / "a.obj.d");
  EXPECT_EQ(deps.substr(0, deps.find('\n') + 1), "./a.obj: ./a.s ./inc/defs.inc\n");
  age("a.obj", -50);
  age("b.obj", -50);
  age("app.bin", -20);
  write_text(tmp / "inc/defs.inc", "VALUE equ 2\n");
  r = run({build, "-v", "app.prj", "build", "release"}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("assembling ./a.obj: ./inc/defs.inc is newer\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("skipped ./b.obj: "), std::string::npos) << r.out;
  EXPECT_EQ(read_text(tmp / "app.bin").substr(0, 7), std::string("\x3e\x02\xcd\x06\x00\xc9\xc9", 7));
  fs::remove_all(tmp);
}

}  // namespace

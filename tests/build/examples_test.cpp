// The bundled example projects, made and cleaned with the real programs:
// images against checked-in expected images, then run in emulators.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runner.h"

namespace fs = std::filesystem;
using namespace krel::test;

namespace {

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = make_temp_dir();
    sdk_ = tmp_ / "sdk";
    fs::create_directory(sdk_);
    // The programs as CMake built them; a target not built is left out.
    for (const Program& p : kit_programs) {
      std::string path = tool(p.tool);
      if (!path.empty()) fs::create_symlink(path, sdk_ / p.name);
    }
    examples_ = tool("KREL_EXAMPLES");
    expected_ = tool("KREL_EXPECTED");
    ASSERT_FALSE(examples_.empty());
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // The first of the programs that is not built, or "" when all are.
  std::string missing(const std::vector<std::string>& names) const {
    for (const std::string& name : names)
      if (!fs::exists(sdk_ / name)) return name;
    return {};
  }

  // A copy of the example's tracked files, so the source tree stays
  // untouched and nothing an earlier command left there (the demo's image
  // and objects, a make by hand) reaches the test.
  fs::path copy_example(const std::string& name) {
    fs::path dir = tmp_ / name;
    Result git = run({"git", "-C", examples_.string(), "ls-files", "-z", "--", name}, tmp_);
    if (git.status == 0 && !git.out.empty()) {
      for (std::size_t at = 0, end; (end = git.out.find('\0', at)) != std::string::npos; at = end + 1) {
        fs::path file = git.out.substr(at, end - at);
        fs::create_directories((tmp_ / file).parent_path());
        fs::copy_file(examples_ / file, tmp_ / file);
      }
      return dir;
    }
    // No git checkout: the folder as it is, less what the kit writes there
    // (images, symbol and dump files, and the object file of a source).
    fs::copy(examples_ / name, dir, fs::copy_options::recursive);
    std::vector<fs::path> made;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const fs::path& p = e.path();
      std::string ext = p.extension().string();
      if (ext == ".com" || ext == ".sym" || ext == ".dump" || ext == ".ninja" ||
          (ext == ".obj" && fs::exists(fs::path(p).replace_extension(".s"))))
        made.push_back(p);
    }
    for (const fs::path& p : made) fs::remove(p);
    return dir;
  }

  // The environment of a user's run: the kit's programs on the search path.
  std::vector<std::string> search_path() const { return {"PATH=" + sdk_.string() + ":" + env_or_empty("PATH")}; }

  // krelbuild as a user runs it: from the project folder, the kit's programs
  // found on the search path.
  Result krelbuild(const fs::path& dir, const std::string& project, const std::string& command,
                   const std::string& config = "release") {
    return run({(sdk_ / "krelbuild").string(), project, command, config}, dir, search_path());
  }

  // The example's run.sim in simh, with its stand-in for the BDOS: the program
  // prints OUTPUT and ends at the halt at 0. Nothing to do without simh.
  void expect_simh_output(const fs::path& dir, const std::string& output) {
    std::string simh = tool("KREL_ALTAIRZ80");
    if (simh.empty()) return;
    Result e = run({simh, "run.sim"}, dir);
    EXPECT_NE(e.out.find(output), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("HALT instruction, PC: 00000"), std::string::npos) << e.out;
  }

  // clean says nothing and leaves the folder as it was before the make.
  void expect_clean(const fs::path& dir, const std::string& project, const std::vector<std::string>& before) {
    Result c = krelbuild(dir, project, "clean");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out + c.err, "");
    EXPECT_EQ(listing(dir), before);
  }

  static std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path tmp_, sdk_, examples_, expected_;
};

TEST_F(Examples, Hello8080ForCpm) {
  std::string absent = missing({"krelbuild", "krelasm-8080", "krellink-bin"});
  if (!absent.empty()) GTEST_SKIP() << absent << " is not built";
  fs::path dir = copy_example("hello8080");
  std::vector<std::string> before = listing(dir);
  Result r = krelbuild(dir, "hello.prj", "make");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "krelasm-8080 -o ./hello.obj ./hello.s\n"
            "krellink-bin -o ./hello.com -text 0x100 -align 1 ./hello.obj\n");
  EXPECT_EQ(r.err, "");
  const std::string image = read_text(dir / "hello.com");
  EXPECT_EQ(image, read_text(expected_ / "hello8080.com"));

  // On an 8080 in simh.
  expect_simh_output(dir, "Hello from the 8080!\r\n");
  expect_clean(dir, "hello.prj", before);
}

// Two modules share the constants and macros of an include file found
// through the project's [include] folder; a length that only the linker
// knows crosses from one module to the other.
TEST_F(Examples, Multi8080SharesAnIncludeFile) {
  std::string absent = missing({"krelbuild", "krelasm-8080", "krellink-bin"});
  if (!absent.empty()) GTEST_SKIP() << absent << " is not built";
  fs::path dir = copy_example("multi8080");
  std::vector<std::string> before = listing(dir);
  Result r = krelbuild(dir, "app.prj", "make");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "krelasm-8080 -o ./main.obj -I ./inc ./main.s\n"
            "krelasm-8080 -o ./strings.obj -I ./inc ./strings.s\n"
            "krellink-bin -o ./hello.com -text 0x100 -align 1 ./main.obj ./strings.obj\n");
  EXPECT_EQ(read_text(dir / "hello.com"), read_text(expected_ / "multi8080.com"));
  expect_simh_output(dir, "Hello from two modules!\r\nIts length is 0x17\r\n");
  Result c = krelbuild(dir, "app.prj", "clean");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(listing(dir), before);
}

// A make whose link fails leaves the image of the make before untouched.
TEST_F(Examples, FailedLinkKeepsThePreviousImage) {
  std::string absent = missing({"krelbuild", "krelasm-8080", "krellink-bin"});
  if (!absent.empty()) GTEST_SKIP() << absent << " is not built";
  fs::path dir = copy_example("hello8080");
  ASSERT_EQ(krelbuild(dir, "hello.prj", "make").status, 0);
  const std::string image = read_text(dir / "hello.com");
  std::vector<std::string> after_make = listing(dir);
  std::string source = read_text(dir / "hello.s");
  write_text(dir / "hello.s", source + "\n        jmp nowhere\n");
  Result r = krelbuild(dir, "hello.prj", "make");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: constant not found: nowhere\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir / "hello.com"), image);
  EXPECT_EQ(listing(dir), after_make);
}

TEST_F(Examples, HelloZ80ForCpm) {
  std::string absent = missing({"krelbuild", "krelasm-z80", "krellink-bin"});
  if (!absent.empty()) GTEST_SKIP() << absent << " is not built";
  fs::path dir = copy_example("hello-z80");
  std::vector<std::string> before = listing(dir);
  Result r = krelbuild(dir, "hello.prj", "make");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "krelasm-z80 -o ./hello.obj ./hello.s\n"
            "krellink-bin -o ./hello.com -text 0x100 -align 1 ./hello.obj\n");
  EXPECT_EQ(r.err, "");
  const std::string image = read_text(dir / "hello.com");
  EXPECT_EQ(image, read_text(expected_ / "hello-z80.com"));

  // The same program written for pasmo gives the same bytes.
  std::string pasmo = tool("KREL_PASMO");
  if (!pasmo.empty()) {
    Result p = run({pasmo, (expected_ / "hello-z80.asm").string(), (tmp_ / "ref.com").string()}, tmp_);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(image, read_text(tmp_ / "ref.com"));
  }
  // On a Z80 in simh.
  expect_simh_output(dir, "Hello from the Z80!\r\n3 2 1 \r\n");
  expect_clean(dir, "hello.prj", before);
}

TEST_F(Examples, Com8086WithHelperLibrary) {
  std::string absent = missing({"krelbuild", "krelasm-8086", "krellink-bin", "krellib"});
  if (!absent.empty()) GTEST_SKIP() << absent << " is not built";
  fs::path dir = copy_example("com8086");
  std::vector<std::string> before = listing(dir);

  // One command: the project of the helper library runs first (krellib run
  // by the builder), then the program's own.
  Result r = krelbuild(dir, "app.prj", "make");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "krelbuild ./lib/helpers.prj make release\n"
            "krelasm-8086 -o ./lib/print.obj ./lib/print.s\n"
            "krelasm-8086 -o ./lib/hex.obj ./lib/hex.s\n"
            "krelasm-8086 -o ./lib/beep.obj ./lib/beep.s\n"
            "krellib ./lib/helpers.lib ./lib/print.obj ./lib/hex.obj ./lib/beep.obj\n"
            "krelasm-8086 -o ./main.obj ./main.s\n"
            "krelasm-8086 -o ./strings.obj ./strings.s\n"
            "krellink-bin -o ./hello.com -text 0x100 -align 2 ./main.obj ./strings.obj ./lib/helpers.lib\n");
  Result t = run({(sdk_ / "krellib").string(), "-t", "helpers.lib"}, dir / "lib");
  EXPECT_EQ(t.out, "./lib/print.s: print_char print_str print_crlf\n./lib/hex.s: print_hex\n./lib/beep.s: beep\n");

  const std::string image = read_text(dir / "hello.com");
  EXPECT_EQ(image, read_text(expected_ / "com8086.com"));
  // beep (mov al, 7) was not taken from the library.
  EXPECT_EQ(image.find("\xb0\x07"), std::string::npos);

  // The same program written for nasm gives the same bytes.
  std::string nasm = tool("KREL_NASM");
  if (!nasm.empty()) {
    Result n = run({nasm, "-f", "bin", "-o", (tmp_ / "ref.com").string(), (expected_ / "com8086.nasm").string()}, tmp_);
    ASSERT_EQ(n.status, 0) << n.err;
    EXPECT_EQ(image, read_text(tmp_ / "ref.com"));
  }
  // And it runs on an emulated 8086 with the DOS calls it makes, also when
  // started as the README says, by the first python3 on the search path
  // (which need not have unicorn: the script then finds one that has).
  if (!tool("KREL_PYTHON_UNICORN").empty()) {
    for (const std::string& python : {tool("KREL_PYTHON_UNICORN"), tool("KREL_PYTHON3")}) {
      Result e = run({python, tool("KREL_RUN_COM"), (dir / "hello.com").string()}, tmp_);
      EXPECT_EQ(e.status, 0) << python << e.err;
      EXPECT_EQ(e.out, "Hello from the 8086!\r\nThis program ends at 0x0194\r\n") << python;
    }
  }

  // The debug configuration writes a symbol file where the run is; the
  // dropped module's labels are not in it.
  Result d = krelbuild(dir, "app.prj", "make", "debug");
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string symbols = read_text(dir / "hello-debug.sym");
  EXPECT_NE(symbols.find(" print_hex "), std::string::npos) << symbols;
  EXPECT_EQ(symbols.find(" beep "), std::string::npos) << symbols;

  // Clean cleans the library's project too.
  for (const char* config : {"release", "debug"}) {
    Result c = krelbuild(dir, "app.prj", "clean", config);
    EXPECT_EQ(c.status, 0) << c.err;
  }
  EXPECT_EQ(listing(dir), before);
}

// build and ninja give the images (and objects) of make, and a second run
// of either starts no program.
TEST_F(Examples, BuildAndNinjaGiveTheImagesOfMake) {
  struct Example {
    const char* folder;
    const char* project;
    const char* image;
    std::vector<std::string> objects;
    std::vector<std::string> programs;
    const char* include = nullptr;  // a file that every source includes, or none
  };
  const Example examples[] = {
      {"hello8080", "hello.prj", "hello.com", {"hello.obj"}, {"krelbuild", "krelasm-8080", "krellink-bin"}},
      {"com8086", "app.prj", "hello.com", {"main.obj", "strings.obj"},
       {"krelbuild", "krelasm-8086", "krellink-bin", "krellib"}},
      {"multi8080", "app.prj", "hello.com", {"main.obj", "strings.obj"}, {"krelbuild", "krelasm-8080", "krellink-bin"},
       "inc/cpm.inc"},
      {"hello-z80", "hello.prj", "hello.com", {"hello.obj"}, {"krelbuild", "krelasm-z80", "krellink-bin"}},
  };
  const std::string ninja = tool("KREL_NINJA");
  for (const Example& e : examples) {
    std::string absent = missing(e.programs);
    if (!absent.empty()) GTEST_SKIP() << absent << " is not built";
    fs::path dir = copy_example(e.folder);
    ASSERT_EQ(krelbuild(dir, e.project, "make").status, 0);
    std::vector<std::string> made;
    for (const std::string& f : e.objects) made.push_back(read_text(dir / f));
    const std::string image = read_text(dir / e.image);
    ASSERT_EQ(krelbuild(dir, e.project, "clean").status, 0);

    Result b = krelbuild(dir, e.project, "build");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(read_text(dir / e.image), image) << e.folder;
    for (std::size_t i = 0; i < e.objects.size(); ++i) EXPECT_EQ(read_text(dir / e.objects[i]), made[i]);
    // However fast the programs ran, the second build starts none: -v then
    // says only what it skipped.
    Result again = run({(sdk_ / "krelbuild").string(), "-v", e.project, "build", "release"}, dir, search_path());
    ASSERT_EQ(again.status, 0) << again.err;
    for (std::size_t at = 0, end; (end = again.out.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_TRUE(again.out.compare(at, 8, "skipped ") == 0 || again.out.compare(at, 10, "krelbuild ") == 0)
          << e.folder << ": " << again.out.substr(at, end - at);
    EXPECT_EQ(read_text(dir / e.image), image) << e.folder;
    if (fs::exists(dir / "inc/cpm.inc")) {
      // A changed include file assembles again every source that includes it.
      fs::last_write_time(dir / "inc/cpm.inc", fs::file_time_type::clock::now() + std::chrono::seconds(5));
      Result inc = krelbuild(dir, e.project, "build");
      ASSERT_EQ(inc.status, 0) << inc.err;
      EXPECT_NE(inc.out.find("main.s\n"), std::string::npos) << inc.out;
      EXPECT_NE(inc.out.find("strings.s\n"), std::string::npos) << inc.out;
      fs::last_write_time(dir / "inc/cpm.inc", fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    ASSERT_EQ(krelbuild(dir, e.project, "clean").status, 0);

    Result w = krelbuild(dir, e.project, "ninja");
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out + w.err, "");
    ASSERT_TRUE(fs::exists(dir / "build.ninja"));
    if (ninja.empty()) continue;
    const std::vector<std::string> path = search_path();
    Result n = run({ninja}, dir, path);
    ASSERT_EQ(n.status, 0) << n.out << n.err;
    EXPECT_EQ(read_text(dir / e.image), image) << e.folder;
    for (std::size_t i = 0; i < e.objects.size(); ++i) EXPECT_EQ(read_text(dir / e.objects[i]), made[i]);
    Result second = run({ninja}, dir, path);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "ninja: no work to do.\n") << e.folder;
    // A changed source is assembled again, the other objects are not.
    fs::last_write_time(dir / e.objects[0].substr(0, e.objects[0].size() - 4).append(".s"),
                        fs::file_time_type::clock::now() + std::chrono::seconds(5));
    Result third = run({ninja}, dir, path);
    EXPECT_EQ(third.status, 0);
    EXPECT_NE(third.out.find("[1/2] krelasm-"), std::string::npos) << third.out;
    EXPECT_EQ(read_text(dir / e.image), image) << e.folder;
    if (e.include == nullptr) continue;
    // A changed include file: every source that includes it, through the
    // dependency files of the assembler.
    fs::last_write_time(dir / e.include, fs::file_time_type::clock::now() + std::chrono::seconds(10));
    Result fourth = run({ninja}, dir, path);
    EXPECT_EQ(fourth.status, 0);
    const std::string all = "[" + std::to_string(e.objects.size() + 1) + "/" + std::to_string(e.objects.size() + 1) + "]";
    EXPECT_NE(fourth.out.find(all + " krellink-"), std::string::npos) << fourth.out;
    // And build, from clean, then after the same change.
    ASSERT_EQ(krelbuild(dir, e.project, "clean").status, 0);
    ASSERT_EQ(krelbuild(dir, e.project, "build").status, 0);
    for (const std::string& f : e.objects) fs::last_write_time(dir / f, fs::file_time_type::clock::now() + std::chrono::seconds(15));
    fs::last_write_time(dir / e.include, fs::file_time_type::clock::now() + std::chrono::seconds(20));
    Result rebuilt = krelbuild(dir, e.project, "build");
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    for (const std::string& f : e.objects)
      EXPECT_NE(rebuilt.out.find("assembling ./" + f + ": ./" + e.include + " is newer"), std::string::npos) << rebuilt.out;
    EXPECT_EQ(read_text(dir / e.image), image) << e.folder;
  }
}

// What make, build and ninja write in an example's folder is all ignored by
// git, so that a user's `git status` stays clean after the README's commands.
TEST_F(Examples, WhatTheCommandsWriteIsIgnoredByGit) {
  Result top = run({"git", "-C", examples_.string(), "rev-parse", "--show-toplevel"}, tmp_);
  if (top.status != 0) GTEST_SKIP() << "no git checkout";
  const std::string ninja = tool("KREL_NINJA");
  struct Project {
    const char* folder;
    const char* project;
    std::vector<std::string> programs;
  };
  const Project projects[] = {
      {"hello8080", "hello.prj", {"krelbuild", "krelasm-8080", "krellink-bin"}},
      {"multi8080", "app.prj", {"krelbuild", "krelasm-8080", "krellink-bin"}},
      {"hello-z80", "hello.prj", {"krelbuild", "krelasm-z80", "krellink-bin"}},
      {"com8086/lib", "helpers.prj", {"krelbuild", "krelasm-8086", "krellib"}},
      {"com8086", "app.prj", {"krelbuild", "krelasm-8086", "krellink-bin"}},
  };
  for (const Project& p : projects) {
    if (std::string absent = missing(p.programs); !absent.empty()) GTEST_SKIP() << absent << " is not built";
  }
  copy_example("hello8080");
  copy_example("multi8080");
  copy_example("hello-z80");
  copy_example("com8086");
  std::vector<std::string> tracked = listing(tmp_);
  for (const Project& p : projects) {
    fs::path dir = tmp_ / p.folder;
    for (const char* command : {"make", "build"}) ASSERT_EQ(krelbuild(dir, p.project, command).status, 0) << p.folder;
    ASSERT_EQ(krelbuild(dir, p.project, "ninja").status, 0) << p.folder;
    if (!ninja.empty()) {
      ASSERT_EQ(run({ninja}, dir, search_path()).status, 0) << p.folder;
    }
  }
  std::vector<std::string> made, args{"git", "-C", examples_.string(), "check-ignore", "--no-index", "--"};
  for (const std::string& name : listing(tmp_))
    if (!fs::is_directory(tmp_ / name) && !std::binary_search(tracked.begin(), tracked.end(), name)) {
      made.push_back(name);
      args.push_back(name);
    }
  ASSERT_FALSE(made.empty());
  Result ignored = run(args, tmp_);
  for (const std::string& name : made)
    EXPECT_NE(ignored.out.find(name + "\n"), std::string::npos) << name << " shows in git status";
}

}  // namespace

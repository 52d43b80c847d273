// The make and clean commands of krelbuild against stand-in programs that
// log their argument vectors: programs, arguments, order and statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder_fixture.h"
#include "runner.h"

namespace fs = std::filesystem;
using namespace krel::test;

namespace {

const std::string help_text =
    "Krel Builder for Quillix v1.1 R0\n"
    "Krel Software Development Kit for Quillix\n"
    "\n"
    "Usage: krelbuild [PROJECT FILE] [COMMAND] [CONFIGURATION NAME (default: release)]\n"
    "Commands:\n"
    " make           : Make project configuration\n"
    " build          : Make in parallel, skipping what is up to date\n"
    " ninja          : Write build.ninja for the configuration\n"
    " clean          : Clean project output files\n"
    "Arguments:\n"
    "-v              : Verbose (as verbose = yes)\n";

TEST_F(Builder, HelpUnlessExactlyThreeArguments) {
  project(config() + "[link:release]\n");
  std::string prj = (proj_ / "app.prj").string();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {prj}, {prj, "make"}, {prj, "make", "release", "extra"}, {"-h", "make", "release"},
           {prj, "make", "release", "-h"}}) {
    Result r = krelbuild(args);
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_EQ(r.out, help_text) << args.size();
    EXPECT_EQ(r.err, "") << args.size();
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(Builder, UnknownCommandIsReportedAfterTheProjectIsRead) {
  project(config() + "[files:8080]\na.s\n[link:release]\n");
  for (const char* command : {"install", "Make", "BUILD", ""}) {
    Result r = krelbuild({(proj_ / "app.prj").string(), command, "release"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("error: krelbuild command unknown: ") + command + "\n");
    EXPECT_EQ(r.out, "");
  }
  project("a.s\n");
  Result r = krelbuild({(proj_ / "app.prj").string(), "install", "release"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't add key without section: a.s\n");

  Result missing = krelbuild({(tmp_ / "none.prj").string(), "install", "release"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: can't open file: " + (tmp_ / "none.prj").string() + "\n");
  EXPECT_TRUE(calls().empty());
}

TEST_F(Builder, MakeWalksSectionsInOrderAndKeysFromTheLastLine) {
  project(config() +
          "[libs]\n/abs/m.obj\n"
          "[lib]\nl1.obj\nl2.obj\n"
          "[files:z80]\nz.s\n"
          "[files:8086]\nc.s\n"
          "[files:8085]\nb.s\n"
          "[files:8080]\na1.s\na2.s\n"
          "[libs:start]\ns.obj\n"
          "[lib:start]\ncrt0.obj\ncrt1.obj\n"
          "[link:release]\nfilename = out.bin\nsymbols = out.sym\n"
          "text = 0x100\ndata = 0x2000\nbss = 0x3000\nalign = 4\n"
          "[link:debug]\nfilename = dbg.bin\n");
  Result r = make();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  Calls expected{
      {S + "krelasm-8080", "-o", P + "a2.obj", P + "a2.s"},
      {S + "krelasm-8080", "-o", P + "a1.obj", P + "a1.s"},
      {S + "krelasm-8085", "-o", P + "b.obj", P + "b.s"},
      {S + "krelasm-8086", "-o", P + "c.obj", P + "c.s"},
      {S + "krelasm-z80", "-o", P + "z.obj", P + "z.s"},
      {S + "krellink-bin", "-o", P + "out.bin", "-text", "0x100", "-data", "0x2000", "-bss", "0x3000", "-align",
       "4", "-sym", "out.sym", P + "crt1.obj", P + "crt0.obj", P + "s.obj", P + "a2.obj", P + "a1.obj",
       P + "b.obj", P + "c.obj", P + "z.obj", P + "l2.obj", P + "l1.obj", "/abs/m.obj"},
  };
  EXPECT_EQ(calls(), expected);

  forget_calls();
  ASSERT_EQ(make({}, "debug").status, 0);
  Calls debug = calls();
  ASSERT_EQ(debug.size(), 6u);
  EXPECT_EQ(debug[5], (std::vector<std::string>{S + "krellink-bin", "-o", P + "dbg.bin", P + "crt1.obj",
                                                P + "crt0.obj", P + "s.obj", P + "a2.obj", P + "a1.obj",
                                                P + "b.obj", P + "c.obj", P + "z.obj", P + "l2.obj",
                                                P + "l1.obj", "/abs/m.obj"}));
}

struct LinkCase {
  const char* keys;                    // the body of [link:release]
  std::vector<std::string> expected;  // the link call; "@P" and "@S" stand for the folders
};

TEST_F(Builder, EveryLinkKey) {
  const LinkCase cases[] = {
      {"", {"@Skrellink-bin", "-o", "@Pa.out", "@Pl.obj"}},
      {"filename =\nformat =\ntext =\nsymbols =\n", {"@Skrellink-bin", "-o", "@Pa.out", "@Pl.obj"}},
      {"filename = sub/x.com\n", {"@Skrellink-bin", "-o", "@Psub/x.com", "@Pl.obj"}},
      {"filename = /abs/x.com\n", {"@Skrellink-bin", "-o", "/abs/x.com", "@Pl.obj"}},
      {"align = 1\n", {"@Skrellink-bin", "-o", "@Pa.out", "-align", "1", "@Pl.obj"}},
      {"bss = 0x8000\ntext = 256\n", {"@Skrellink-bin", "-o", "@Pa.out", "-text", "256", "-bss", "0x8000", "@Pl.obj"}},
      {"symbols = sub/x.sym\ndata = -5\n",
       {"@Skrellink-bin", "-o", "@Pa.out", "-data", "-5", "-sym", "sub/x.sym", "@Pl.obj"}},
      {"map = x.map\nlisting = x.lst\nsymbols = x.sym\n",
       {"@Skrellink-bin", "-o", "@Pa.out", "-sym", "x.sym", "-lst", "x.lst", "-map", "x.map", "@Pl.obj"}},
      {"format = bin\n", {"@Skrellink-bin", "-o", "@Pa.out", "@Pl.obj"}},
      {"format = hex\nalign = 2\n", {"@Skrellink-hex", "-o", "@Pa.out", "-align", "2", "@Pl.obj"}},
      {"fill = 0xff\nalign = 1\n", {"@Skrellink-bin", "-o", "@Pa.out", "-align", "1", "-fill", "0xff", "@Pl.obj"}},
      {"format = lib\nfilename = x.lib\ntext = 0x100\nsymbols = x.sym\n", {"@Skrellib", "@Px.lib", "@Pl.obj"}},
  };
  for (const LinkCase& c : cases) {
    project(config() + "[lib]\nl.obj\n[link:release]\n" + c.keys);
    forget_calls();
    Result r = make();
    EXPECT_EQ(r.status, 0) << c.keys << r.err;
    std::vector<std::string> expected;
    for (std::string arg : c.expected) {
      if (arg.rfind("@P", 0) == 0) arg = P + arg.substr(2);
      if (arg.rfind("@S", 0) == 0) arg = S + arg.substr(2);
      expected.push_back(arg);
    }
    EXPECT_EQ(calls(), Calls{expected}) << c.keys;
  }
}

TEST_F(Builder, DumpAddsDumpFilesAndCleanRemovesThem) {
  project(config() + "dump = Yes\n[files:8086]\nm.s\n[link:release]\n");
  ASSERT_EQ(make().status, 0);
  EXPECT_EQ(calls()[0], (std::vector<std::string>{S + "krelasm-8086", "-o", P + "m.obj", "-dump", P + "m.dump",
                                                  P + "m.s"}));
  write_text(proj_ / "m.dump", "dump");
  EXPECT_TRUE(fs::exists(proj_ / "m.obj"));
  EXPECT_TRUE(fs::exists(proj_ / "a.out"));
  Result r = clean();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err + r.out, "");
  EXPECT_FALSE(fs::exists(proj_ / "m.obj"));
  EXPECT_FALSE(fs::exists(proj_ / "m.dump"));
  EXPECT_FALSE(fs::exists(proj_ / "a.out"));

  // Without dump, clean leaves a dump file alone.
  project(config() + "[files:8086]\nm.s\n[link:release]\n");
  write_text(proj_ / "m.dump", "dump");
  write_text(proj_ / "m.obj", "obj");
  ASSERT_EQ(clean().status, 0);
  EXPECT_FALSE(fs::exists(proj_ / "m.obj"));
  EXPECT_TRUE(fs::exists(proj_ / "m.dump"));
}

// optimize passes -O to every assembler (any processor), and only with a
// true value.
TEST_F(Builder, OptimizeReachesEveryAssembler) {
  project(config() + "optimize = Enable\n[files:8086]\nm.s\n[files:8080]\nk.s\n[link:release]\n");
  ASSERT_EQ(make().status, 0);
  EXPECT_EQ(calls()[0], (std::vector<std::string>{S + "krelasm-8080", "-o", P + "k.obj", "-O", P + "k.s"}));
  EXPECT_EQ(calls()[1], (std::vector<std::string>{S + "krelasm-8086", "-o", P + "m.obj", "-O", P + "m.s"}));
  project(config() + "optimize = no\n[files:8086]\nm.s\n[link:release]\n");
  forget_calls();
  ASSERT_EQ(make().status, 0);
  EXPECT_EQ(calls()[0], (std::vector<std::string>{S + "krelasm-8086", "-o", P + "m.obj", P + "m.s"}));
}

// [config] syntax is the default of every file list; [files:CPU:SYNTAX]
// gives its list its own. krel, the assemblers' default, is never passed;
// without optimize, a nasm list asks for the fixed encodings with -O0.
TEST_F(Builder, SyntaxOfEachFileList) {
  using Args = std::vector<std::string>;
  auto as = [&](const char* cpu, const char* file, Args middle) {
    Args args{S + "krelasm-" + cpu, "-o", P + file + ".obj"};
    args.insert(args.end(), middle.begin(), middle.end());
    args.push_back(P + file + ".s");
    return args;
  };
  struct Case {
    const char* what;
    std::string text;
    Calls assemblies;
  };
  const Case cases[] = {
      {"no syntax", "[files:8086]\nm.s\n", {as("8086", "m", {})}},
      {"krel written", "syntax = krel\n[files:8086]\nm.s\n[files:8086:krel]\nk.s\n",
       {as("8086", "k", {}), as("8086", "m", {})}},
      {"the default", "syntax = nasm\n[files:8086]\nm.s\n[files:8080]\na.s\n",
       {as("8080", "a", {"-syntax", "nasm", "-O0"}), as("8086", "m", {"-syntax", "nasm", "-O0"})}},
      {"optimize", "syntax = nasm\noptimize = yes\n[files:8086]\nm.s\n",
       {as("8086", "m", {"-syntax", "nasm", "-O"})}},
      {"a list's own; the lists of a processor from the last one up",
       "syntax = classic\n[files:z80]\nz.s\n[files:8086:nasm]\nn.s\n[files:8080]\na.s\n[files:8086]\nm.s\n"
       "[files: 8086 : krel ]\nk.s\n[files:8086:]\nd.s\n",
       {as("8080", "a", {"-syntax", "classic"}), as("8086", "d", {"-syntax", "classic"}), as("8086", "k", {}),
        as("8086", "m", {"-syntax", "classic"}), as("8086", "n", {"-syntax", "nasm", "-O0"}),
        as("z80", "z", {"-syntax", "classic"})}},
      {"a name is the assembler's to check", "[files:8080:Nasm]\na.s\n", {as("8080", "a", {"-syntax", "Nasm"})}},
      {"no processor's list", "[files:8086x:nasm]\nm.s\n[files:nasm]\nk.s\n[files]\nf.s\n", {}},
  };
  for (const Case& c : cases) {
    project(config() + c.text + "[link:release]\n");
    forget_calls();
    ASSERT_EQ(make().status, 0) << c.what;
    Calls got = calls();
    ASSERT_FALSE(got.empty()) << c.what;
    got.pop_back();  // the link
    EXPECT_EQ(got, c.assemblies) << c.what;
  }
}

// .asm and .ASM sources are taken as .s and .S are; clean removes the
// objects of every list.
TEST_F(Builder, AsmSourcesAndCleanOfSyntaxLists) {
  project(config() + "syntax = nasm\n[files:8086:krel]\nk.ASM\n[files:8086]\nm.asm\n[link:release]\n");
  ASSERT_EQ(make().status, 0);
  EXPECT_EQ(calls(), (Calls{{S + "krelasm-8086", "-o", P + "m.obj", "-syntax", "nasm", "-O0", P + "m.asm"},
                            {S + "krelasm-8086", "-o", P + "k.obj", P + "k.ASM"},
                            {S + "krellink-bin", "-o", P + "a.out", P + "m.obj", P + "k.obj"}}));
  ASSERT_TRUE(fs::exists(proj_ / "k.obj"));
  ASSERT_TRUE(fs::exists(proj_ / "m.obj"));
  ASSERT_EQ(clean().status, 0);
  EXPECT_FALSE(fs::exists(proj_ / "k.obj"));
  EXPECT_FALSE(fs::exists(proj_ / "m.obj"));
}

// The folders of [include] reach every assembler as -I, in written order,
// relative ones taken from the project folder.
TEST_F(Builder, IncludeFoldersReachEveryAssembler) {
  project(config() + "[include]\ninc\n/abs/lib\n[files:8080]\na.s\n[files:8086]\nm.s\n[link:release]\n");
  ASSERT_EQ(make().status, 0);
  EXPECT_EQ(calls()[0], (std::vector<std::string>{S + "krelasm-8080", "-o", P + "a.obj", "-I", P + "inc", "-I",
                                                  "/abs/lib", P + "a.s"}));
  EXPECT_EQ(calls()[1], (std::vector<std::string>{S + "krelasm-8086", "-o", P + "m.obj", "-I", P + "inc", "-I",
                                                  "/abs/lib", P + "m.s"}));
}

TEST_F(Builder, VerbosePrintsEachCommandLineBeforeItRuns) {
  project(config() + "verbose = 1\n[files:8080]\nmy file.s\n[lib]\nl.obj\n[link:release]\nalign = 1\n");
  Result r = make();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, S + "krelasm-8080 -o " + P + "my file.obj " + P + "my file.s\n" + S + "krellink-bin -o " + P +
                       "a.out -align 1 " + P + "my file.obj " + P + "l.obj\n");
  // Clean starts no program and prints nothing.
  Result c = clean();
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "");
}

TEST_F(Builder, FailingProgramStopsTheRunWithItsStatus) {
  project(config() + "[files:8085]\nb.s\n[files:8080]\na1.s\na2.s\n[link:release]\n");
  struct Case {
    const char* fail;
    int status;
    std::size_t calls;
  };
  const Case cases[] = {
      {"krelasm-8080=1", 1, 1}, {"krelasm-8085=3", 3, 3}, {"krellink-bin=7", 7, 4},
      {"krelasm-8080=signal", 1, 1}, {"krelasm-8080=255", 255, 1},
  };
  for (const Case& c : cases) {
    forget_calls();
    Result r = make({std::string("KREL_STANDIN_FAIL=") + c.fail});
    EXPECT_EQ(r.status, c.status) << c.fail;
    EXPECT_EQ(r.err, "") << c.fail;
    EXPECT_EQ(calls().size(), c.calls) << c.fail;
  }
  // What ran before the failure stays.
  EXPECT_TRUE(fs::exists(proj_ / "a2.obj"));
}

TEST_F(Builder, ProgramThatCannotStart) {
  fs::create_directory(tmp_ / "empty");
  project("[config]\nsdk_path = " + (tmp_ / "empty").string() + "\n[files:8080]\na.s\n[link:release]\n");
  Result r = make();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't run program: " + (tmp_ / "empty").string() + "/krelasm-8080\n");

  // Present but not executable.
  write_text(tmp_ / "empty" / "krellink-bin", "#!/bin/sh\nexit 0\n");
  chmod((tmp_ / "empty" / "krellink-bin").c_str(), 0644);
  project("[config]\nsdk_path = " + (tmp_ / "empty").string() + "\n[link:release]\n");
  r = make();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't run program: " + (tmp_ / "empty").string() + "/krellink-bin\n");

  // A format that no program serves.
  project(config() + "[link:release]\nformat = nosuch\n");
  r = make();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't run program: " + S + "krellink-nosuch\n");
}

TEST_F(Builder, ShellCharactersReachTheProgramAsOneArgument) {
  // ";" and "#" start comments in the project text, so they reach file
  // names through the project folder.
  const std::string odd = "sdk dir 'q\" $HOME `x` (y) & z";
  fs::path sdk = make_sdk(odd);
  fs::path folder = tmp_ / "p;q #1 $(touch pwned3)";
  fs::create_directory(folder);
  const std::string name = "a b'c\"d e$(touch pwned)`touch pwned2` & | > f";
  write_text(folder / "app.prj", "[config]\nsdk_path = " + sdk.string() + "\n[files:8080]\n" + name +
                                     ".s\n[link:release]\nfilename = out $(x).bin\nsymbols = s y.sym\ntext = 1 2\n");
  const std::string F = folder.string() + "/";
  Result r = krelbuild({F + "app.prj", "make", "release"});
  EXPECT_EQ(r.status, 0) << r.err;
  Calls expected{
      {sdk.string() + "/krelasm-8080", "-o", F + name + ".obj", F + name + ".s"},
      {sdk.string() + "/krellink-bin", "-o", F + "out $(x).bin", "-text", "1 2", "-sym", "s y.sym",
       F + name + ".obj"},
  };
  EXPECT_EQ(calls(), expected);
  for (const fs::path& dir : {tmp_, folder, sdk})
    for (const char* f : {"pwned", "pwned2", "pwned3", "f"}) EXPECT_FALSE(fs::exists(dir / f)) << dir << f;
  EXPECT_TRUE(fs::exists(folder / (name + ".obj")));
  ASSERT_EQ(krelbuild({F + "app.prj", "clean", "release"}).status, 0);
  EXPECT_FALSE(fs::exists(folder / (name + ".obj")));
  EXPECT_FALSE(fs::exists(folder / "out $(x).bin"));
}

TEST_F(Builder, SourceExtensionsAndKeyLength) {
  project(config() + "[files:8080]\nx.inc\ny.S\n[link:release]\n");
  Result r = make();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: extension not supported: " + P + "x.inc\n");
  EXPECT_EQ(calls(), (Calls{{S + "krelasm-8080", "-o", P + "y.obj", P + "y.S"}}));

  struct Case {
    std::string key;
    std::string refused;  // the path in the message, or empty when accepted
  };
  const std::string k998(998, 'k');
  const Case cases[] = {
      {"noext", P + "noext"},
      {"x.s.bak", P + "x.s.bak"},
      {".s", P + ".s"},
      {"sub.d/x", P + "sub.d/x"},
      {"x.", P + "x."},
      {k998 + ".s", ""},
      {k998 + "k.s", P + k998 + "k."},  // cut to 1000 characters
  };
  for (const Case& c : cases) {
    project(config() + "[files:8080]\n" + c.key + "\n[link:release]\n");
    forget_calls();
    Result m = make();
    if (c.refused.empty()) {
      EXPECT_EQ(m.status, 0) << c.key;
      EXPECT_EQ(calls().size(), 2u) << c.key;
    } else {
      EXPECT_EQ(m.status, 1) << c.key;
      EXPECT_EQ(m.err, "error: extension not supported: " + c.refused + "\n") << c.key;
      EXPECT_TRUE(calls().empty()) << c.key;
    }
  }
}

TEST_F(Builder, ProgramPrefixFromSdkPathOrSearchPath) {
  struct Case {
    std::string config;
    std::string program;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"sdk_path = " + sdk_.string() + "\n", S + "krelasm-8080", {}},
      {"sdk_path = " + sdk_.string() + "/\n", S + "krelasm-8080", {}},
      {"sdk_path =\n", "krelasm-8080", {"PATH=" + (tmp_ / "none").string() + ":" + sdk_.string()}},
      {"", "krelasm-8080", {"PATH=" + sdk_.string()}},
  };
  for (const Case& c : cases) {
    project("[config]\n" + c.config + "[files:8080]\na.s\n[link:release]\n");
    forget_calls();
    Result r = make(c.env);
    EXPECT_EQ(r.status, 0) << c.config << r.err;
    Calls got = calls();
    ASSERT_EQ(got.size(), 2u) << c.config;
    EXPECT_EQ(got[0][0], c.program) << c.config;
  }
}

TEST_F(Builder, ProjectFolderFromTheProjectPath) {
  project(config() + "[files:8080]\na.s\n[link:release]\n");
  struct Case {
    std::string path;
    fs::path cwd;
    std::string folder;
  };
  const Case cases[] = {
      {"app.prj", proj_, "./"},
      {"proj/app.prj", tmp_, "proj/"},
      {"proj//app.prj", tmp_, "proj/"},
      {"./proj/app.prj", tmp_, "./proj/"},
  };
  for (const Case& c : cases) {
    forget_calls();
    Result r = krelbuild({c.path, "make", "release"}, {}, c.cwd);
    EXPECT_EQ(r.status, 0) << c.path << r.err;
    EXPECT_EQ(calls(), (Calls{{S + "krelasm-8080", "-o", c.folder + "a.obj", c.folder + "a.s"},
                              {S + "krellink-bin", "-o", c.folder + "a.out", c.folder + "a.obj"}}))
        << c.path;
  }
}

TEST_F(Builder, MissingLinkConfigurationFailsMakeAndClean) {
  project(config() + "[files:8080]\na.s\n[link:debug]\n[link]\n");
  Result r = make();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: link configuration not found: release\n");
  EXPECT_EQ(calls().size(), 1u);  // the files were assembled first
  Result c = clean();
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, "error: link configuration not found: release\n");
  r = make({}, "");
  EXPECT_EQ(r.status, 0) << "[link] is the configuration with the empty name";
}

TEST_F(Builder, CleanRemovesWhatMakeWrote) {
  project(config() + "dump = no\n[lib:start]\ncrt0.obj\n[files:8080]\na.s\nb.S\n[files:z80]\nz\n"
          "[link:release]\nfilename = app.com\nsymbols = app.sym\nlisting = app.lst\nmap = app.map\n");
  for (const char* f : {"crt0.obj", "a.obj", "b.obj", "z.obj", "app.com"}) write_text(proj_ / f, "x");
  // The symbol, listing and map files are named as written, from the folder of the run.
  for (const char* f : {"app.sym", "app.lst", "app.map"}) write_text(tmp_ / f, "x");
  Result r = clean();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(fs::exists(proj_ / "crt0.obj"));
  for (const char* f : {"a.obj", "b.obj", "z.obj", "app.com"}) EXPECT_FALSE(fs::exists(proj_ / f)) << f;
  for (const char* f : {"app.sym", "app.lst", "app.map"}) EXPECT_FALSE(fs::exists(tmp_ / f)) << f;
  // Only files are removed: a folder of the output's name stays.
  fs::create_directory(proj_ / "app.com");
  EXPECT_EQ(clean().status, 0);
  EXPECT_TRUE(fs::is_directory(proj_ / "app.com"));
  fs::remove(proj_ / "app.com");
  // Nothing left to remove: still silent success.
  r = clean();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST_F(Builder, DotInTheProjectFolderIsNoExtension) {
  // The extension is looked for in the file name only: a dot in a folder
  // name must neither make a source acceptable nor steer clean elsewhere.
  fs::path dotted = tmp_ / "my.proj";
  fs::create_directory(dotted);
  write_text(dotted / "app.prj", config() + "[files:8080]\nnoext\n[link:release]\n");
  write_text(tmp_ / "my.obj", "keep");
  write_text(dotted / "noext.obj", "x");
  Result c = krelbuild({(dotted / "app.prj").string(), "clean", "release"});
  EXPECT_EQ(c.status, 0);
  EXPECT_TRUE(fs::exists(tmp_ / "my.obj"));
  EXPECT_FALSE(fs::exists(dotted / "noext.obj"));
  Result m = krelbuild({(dotted / "app.prj").string(), "make", "release"});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, "error: extension not supported: " + (dotted / "noext").string() + "\n");
}

TEST_F(Builder, ProjectWithoutFilesLinksTheLibEntries) {
  project(config() + "[libs]\nb.obj\n[lib]\na.obj\n[link:release]\n");
  ASSERT_EQ(make().status, 0);
  EXPECT_EQ(calls(), (Calls{{S + "krellink-bin", "-o", P + "a.out", P + "a.obj", P + "b.obj"}}));
}

// [projects]: A needs B and C, both need D. Each runs once, before the
// projects that need it, with the command and configuration of the run,
// its files named from its own folder as if krelbuild had started on it.
TEST_F(Builder, ProjectsRunFirstAndEachOnce) {
  for (const char* sub : {"b", "c", "d"}) fs::create_directory(proj_ / sub);
  project(config() + "[projects]\nb/b.prj\nc/c.prj\n[files:8080]\na.s\n[lib]\nd/d.bin\n[link:release]\n");
  for (const char* sub : {"b", "c"})
    write_text(proj_ / sub / (std::string(sub) + ".prj"),
               config() + "[projects]\n../d/d.prj\n[files:8080]\n" + sub + ".s\n[link:release]\nfilename = " + sub +
                   ".bin\n");
  write_text(proj_ / "d/d.prj", config() + "[files:8085]\nd.s\n[link:release]\nfilename = d.bin\n");
  for (const char* f : {"a.s", "b/b.s", "c/c.s", "d/d.s"}) write_text(proj_ / f, "");
  const std::string D = P + "c/../d/";  // reached through c, named from there
  const Calls expected{
      {S + "krelasm-8085", "-o", D + "d.obj", D + "d.s"},
      {S + "krellink-bin", "-o", D + "d.bin", D + "d.obj"},
      {S + "krelasm-8080", "-o", P + "c/c.obj", P + "c/c.s"},
      {S + "krellink-bin", "-o", P + "c/c.bin", P + "c/c.obj"},
      {S + "krelasm-8080", "-o", P + "b/b.obj", P + "b/b.s"},
      {S + "krellink-bin", "-o", P + "b/b.bin", P + "b/b.obj"},
      {S + "krelasm-8080", "-o", P + "a.obj", P + "a.s"},
      {S + "krellink-bin", "-o", P + "a.out", P + "a.obj", P + "d/d.bin"},
  };
  Result r = krelbuild({"-v", (proj_ / "app.prj").string(), "make", "release"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(calls(), expected);
  // -v shows each project that runs for another as the command it stands for.
  std::string runs;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    if (r.out.compare(at, 10, "krelbuild ") == 0) runs += r.out.substr(at, end + 1 - at);
  EXPECT_EQ(runs, "krelbuild " + D + "d.prj make release\nkrelbuild " + P + "c/c.prj make release\nkrelbuild " + P +
                      "b/b.prj make release\n");
  EXPECT_EQ(r.out.find("krelbuild " + D + "d.prj make release\n"), 0u) << r.out;

  // build runs the same programs; a second one starts none.
  ASSERT_EQ(clean().status, 0);
  forget_calls();
  ASSERT_EQ(krelbuild({(proj_ / "app.prj").string(), "build", "release"}).status, 0);
  EXPECT_EQ(calls().size(), expected.size());
  forget_calls();
  r = krelbuild({"-v", (proj_ / "app.prj").string(), "build", "release"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(calls().empty()) << r.out;

  // clean cleans them too.
  forget_calls();
  ASSERT_EQ(clean().status, 0);
  for (const char* f : {"a.obj", "a.out", "b/b.obj", "b/b.bin", "c/c.obj", "c/c.bin", "d/d.obj", "d/d.bin",
                        "d/d.obj.d", "d/.d.prj.buildlog", ".app.prj.buildlog"})
    EXPECT_FALSE(fs::exists(proj_ / f)) << f;
  EXPECT_TRUE(calls().empty());
}

// A project reached again while it is still being read is a loop, whatever
// its name; it stops every command before any program runs.
TEST_F(Builder, ProjectLoop) {
  fs::create_directory(proj_ / "b");
  fs::create_directory(proj_ / "c");
  write_text(proj_ / "b/b.prj", config() + "[projects]\n../app.prj\n[link:release]\n");
  write_text(proj_ / "c/c.prj", config() + "[link:release]\n");
  struct Case {
    const char* projects;  // the lines of the top project's [projects]
    std::string loop;      // the project file the message names
  };
  const Case cases[] = {
      {"app.prj\n", P + "app.prj"},
      {"./app.prj\n", P + "./app.prj"},
      {"b/b.prj\nc/c.prj\n", P + "b/../app.prj"},
  };
  for (const Case& c : cases) {
    project(config() + "[projects]\n" + c.projects + "[files:8080]\na.s\n[link:release]\n");
    for (const char* command : {"make", "build", "ninja", "clean"}) {
      forget_calls();
      Result r = krelbuild({(proj_ / "app.prj").string(), command, "release"});
      EXPECT_EQ(r.status, 1) << c.projects << command;
      EXPECT_EQ(r.err, "error: project loop: " + c.loop + "\n") << command;
      EXPECT_TRUE(calls().empty()) << command;
      EXPECT_FALSE(fs::exists(proj_ / "build.ninja"));
    }
  }
}

TEST_F(Builder, ProjectThatFailsStopsTheRun) {
  fs::create_directory(proj_ / "lib");
  write_text(proj_ / "lib/lib.prj", config() + "[files:8085]\nl.s\n[link:release]\n");
  project(config() + "[projects]\nlib/lib.prj\n[files:8080]\na.s\n[link:release]\n[link:debug]\n");
  // Its program fails: that status, and nothing of the top project runs.
  Result r = make({"KREL_STANDIN_FAIL=krelasm-8085=3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(calls(), (Calls{{S + "krelasm-8085", "-o", P + "lib/l.obj", P + "lib/l.s"}}));
  // It lacks the configuration.
  forget_calls();
  r = make({}, "debug");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: link configuration not found: debug\n");
  EXPECT_EQ(calls().size(), 1u);
  // It is not there: nothing runs.
  project(config() + "[projects]\nnone.prj\n[files:8080]\na.s\n[link:release]\n");
  forget_calls();
  r = make();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't open file: " + P + "none.prj\n");
  EXPECT_TRUE(calls().empty());
}

}  // namespace

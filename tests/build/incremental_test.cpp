// The build command against stand-ins whose sources steer them: the same
// runs as make, output in list order under parallel runs, the first-failure
// rule, and every rule by which a run is skipped.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder_fixture.h"
#include "runner.h"

using namespace krel::test;

namespace {

class Build : public Builder {
 protected:
  Result build(const std::vector<std::string>& env = {}, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {(proj_ / "app.prj").string(), "build", "release"});
    return krelbuild(args, env);
  }
  // The file's modification time, seconds from now (negative: the past).
  void age(const std::string& name, int seconds) {
    fs::path p = name.front() == '/' ? fs::path(name) : proj_ / name;
    auto t = fs::file_time_type::clock::now() + std::chrono::seconds(seconds);
    fs::last_write_time(p, t);
  }
  // The files each call of the log assembled or linked: its last argument
  // for assemblies, "link" for the linker.
  std::vector<std::string> ran() {
    std::vector<std::string> names;
    for (const auto& call : calls()) {
      std::string program = call[0].substr(call[0].rfind('/') + 1);
      names.push_back(program.rfind("krelasm-", 0) == 0 ? fs::path(call.back()).filename().string() : "link");
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Build, RunsWhatMakeRunsWithDependencyFiles) {
  project(config() + "jobs = 1\ndump = yes\n[lib:start]\ncrt0.obj\n[files:8085]\nb.s\n[files:8080]\na1.s\na2.s\n"
                     "[link:release]\nfilename = out.bin\nsymbols = " + (tmp_ / "out.sym").string() + "\ntext = 0x100\n");
  for (const char* f : {"crt0.obj", "b.s", "a1.s", "a2.s"}) write_text(proj_ / f, "");
  ASSERT_EQ(make().status, 0);
  Calls made = calls();
  forget_calls();
  Result r = build();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  Calls built = calls();
  ASSERT_EQ(built.size(), made.size());
  for (std::size_t i = 0; i + 1 < made.size(); ++i) {
    // -deps OBJECT.d stands before the source.
    std::vector<std::string> expected = made[i];
    std::string object = expected[2];
    expected.insert(expected.end() - 1, {"-deps", object + ".d"});
    EXPECT_EQ(built[i], expected);
  }
  EXPECT_EQ(built.back(), made.back());
  // The assembler's rule, then build's record of the command line.
  EXPECT_EQ(read_text(proj_ / "a1.obj.d"), P + "a1.obj: " + P + "a1.s\n# krelbuild: " + S + "krelasm-8080 -o " + P +
                                               "a1.obj -dump " + P + "a1.dump -deps " + P + "a1.obj.d " + P + "a1.s\n");
  // Clean removes the dependency files as well.
  ASSERT_EQ(clean().status, 0);
  EXPECT_FALSE(fs::exists(proj_ / "a1.obj.d"));
  EXPECT_FALSE(fs::exists(proj_ / "a1.obj"));
}

TEST_F(Build, OutputInListOrderWhateverFinishesFirst) {
  fs::create_directory(tmp_ / "marks");
  std::string files;
  // Listed last is built first: f0 first in the object list, and slowest.
  for (int i = 5; i >= 0; --i) files += "f" + std::to_string(i) + ".s\n";
  for (int i = 0; i < 6; ++i)
    write_text(proj_ / ("f" + std::to_string(i) + ".s"),
               "sleep " + std::to_string((6 - i) * 40) + "\nrunning " + (tmp_ / "marks").string() + "\nout f" +
                   std::to_string(i) + " says\nerr f" + std::to_string(i) + " warns\nout f" + std::to_string(i) +
                   " ends\n");
  for (int jobs : {6, 2}) {
    project(config() + "jobs = " + std::to_string(jobs) + "\n[files:8080]\n" + files + "[link:release]\n");
    for (const auto& e : fs::directory_iterator(tmp_ / "marks")) fs::remove(e.path());
    ASSERT_EQ(clean().status, 0);
    forget_calls();
    Result r = build();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out, err;
    for (int i = 0; i < 6; ++i) {
      out += "f" + std::to_string(i) + " says\nf" + std::to_string(i) + " ends\n";
      err += "f" + std::to_string(i) + " warns\n";
    }
    EXPECT_EQ(r.out, out) << jobs;
    EXPECT_EQ(r.err, err) << jobs;
    int most = 0;
    for (const auto& e : fs::directory_iterator(tmp_ / "marks"))
      if (e.path().filename().string().rfind("max-", 0) == 0) most = std::max(most, std::stoi(read_text(e.path())));
    EXPECT_GE(most, 2) << "assemblies ran one after another with jobs = " << jobs;
    EXPECT_LE(most, jobs);
  }
}

TEST_F(Build, FirstFailureInListOrderIsTheOneReported) {
  // In list order: a b c d e f. c fails slowly, e fails at once.
  project(config() + "jobs = 8\n[files:8080]\nf.s\ne.s\nd.s\nc.s\nb.s\na.s\n[link:release]\n");
  for (const char* name : {"a", "b", "d", "f"}) write_text(proj_ / (std::string(name) + ".s"), std::string("out ") + name + "\n");
  write_text(proj_ / "c.s", "sleep 200\nerr c failed\nexit 3\n");
  write_text(proj_ / "e.s", "err e failed\nexit 5\n");
  Result r = build();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a\nb\n");
  EXPECT_EQ(r.err, "c failed\n");
  std::vector<std::string> names = ran();
  EXPECT_EQ(std::count(names.begin(), names.end(), "link"), 0);

  // One at a time: nothing after the failure starts.
  project(config() + "jobs = 1\n[files:8080]\nf.s\ne.s\nd.s\nc.s\nb.s\na.s\n[link:release]\n");
  ASSERT_EQ(clean().status, 0);
  forget_calls();
  r = build();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.s", "b.s", "c.s"}));

  // A failure of the builder's own (a source it refuses, a program it cannot
  // start) counts in list order like a failing program.
  project(config() + "jobs = 4\n[files:8080]\nf.s\nx.inc\nb.s\na.s\n[link:release]\n");
  ASSERT_EQ(clean().status, 0);
  forget_calls();
  r = build();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a\nb\n");
  EXPECT_EQ(r.err, "error: extension not supported: " + P + "x.inc\n");
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.s", "b.s"}));
  project(config() + "[files:8080]\na.s\n[files:8086]\nb.s\n[link:release]\n");
  ASSERT_EQ(clean().status, 0);
  fs::remove(sdk_ / "krelasm-8086");
  r = build();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a\n");
  EXPECT_EQ(r.err, "error: can't run program: " + S + "krelasm-8086\n");
}

TEST_F(Build, SkipsWhatIsNewerThanWhatItIsMadeFrom) {
  project(config() + "[lib]\nlib.obj\n[files:8080]\nb.s\na.s\n[link:release]\nfilename = app.bin\n");
  write_text(proj_ / "a.s", "out a\n");
  write_text(proj_ / "b.s", "include " + P + "b.inc\n");
  write_text(proj_ / "b.inc", "");
  write_text(proj_ / "lib.obj", "");
  for (const char* f : {"a.s", "b.s", "b.inc", "lib.obj", "app.prj"}) age(f, -100);
  ASSERT_EQ(build().status, 0);
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.s", "b.s", "link"}));
  const std::string b_deps = read_text(proj_ / "b.obj.d");
  EXPECT_EQ(b_deps.substr(0, b_deps.find('\n') + 1), P + "b.obj: " + P + "b.s " + P + "b.inc\n");
  // A rule in place of the assembler's, keeping build's command line.
  auto a_rule = [&](const std::string& rule) {
    std::string text = read_text(proj_ / "a.obj.d");
    write_text(proj_ / "a.obj.d", rule + text.substr(text.find("# krelbuild:")));
  };

  // Outputs written later than their inputs, as on a clock that moved on.
  auto settle = [&] {
    for (const char* f : {"a.s", "b.s", "b.inc", "lib.obj", "app.prj"}) age(f, -100);
    for (const char* f : {"a.obj", "b.obj"}) age(f, -50);
    age("app.bin", -20);
    forget_calls();
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, {}},
      {"a source", [&] { age("a.s", 0); }, {"a.s", "link"}},
      {"an included file", [&] { age("b.inc", 0); }, {"b.s", "link"}},
      {"an object", [&] { age("a.obj", -10); }, {"link"}},
      {"a library object", [&] { age("lib.obj", -10); }, {"link"}},
      {"the project file", [&] { age("app.prj", -10); }, {"link"}},
      {"the output removed", [&] { fs::remove(proj_ / "app.bin"); }, {"link"}},
      {"an object removed", [&] { fs::remove(proj_ / "a.obj"); }, {"a.s", "link"}},
      {"no dependency file", [&] { fs::remove(proj_ / "a.obj.d"); }, {"a.s", "link"}},
      {"a dependency file for another object", [&] { a_rule(P + "b.obj: " + P + "a.s\n"); }, {"a.s", "link"}},
      {"a dependency file naming a file that is gone",
       [&] { a_rule(P + "a.obj: " + P + "a.s " + P + "gone.inc\n"); }, {"a.s", "link"}},
      {"a dependency file that is no rule", [&] { a_rule("garbage\n"); }, {"a.s", "link"}},
      {"a dependency file of two rules", [&] { a_rule(P + "a.obj: " + P + "a.s\nx: y\n"); }, {"a.s", "link"}},
      {"a dependency file leaving out its source", [&] { a_rule(P + "a.obj:\n"); age("a.s", 0); }, {"a.s", "link"}},
      {"a dependency file without build's command line",
       [&] {
         std::string text = read_text(proj_ / "a.obj.d");
         write_text(proj_ / "a.obj.d", text.substr(0, text.find("# krelbuild:")));
       },
       {"a.s", "link"}},
      {"an escaped rule that is right", [&] { a_rule(P + "a.obj: \\\n " + P + "a.s\n"); }, {}},
      {"a changed option of the assemblers",
       [&] {
         project(config() + "[include]\ninc\n[lib]\nlib.obj\n[files:8080]\nb.s\na.s\n[link:release]\nfilename = app.bin\n");
         age("app.prj", -10);
       },
       {"a.s", "b.s", "link"}},
  };
  for (const Case& c : cases) {
    settle();
    c.change();
    Result r = build({}, {"-v"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(ran(), c.ran) << c.what << "\n" << r.out;
  }

  // A failed assembly leaves no dependency file, so its old object is never
  // taken for up to date.
  settle();
  write_text(proj_ / "a.s", "exit 1\n");
  age("a.s", -30);
  EXPECT_EQ(build().status, 1);
  EXPECT_FALSE(fs::exists(proj_ / "a.obj.d"));
  write_text(proj_ / "a.s", "out a\n");
  age("a.s", -100);
  age("a.obj", -50);
  forget_calls();
  EXPECT_EQ(build().status, 0);
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.s", "link"}));
}

TEST_F(Build, DumpSymbolListingAndMapFilesAreOutputsToo) {
  const std::string sym = (tmp_ / "app.sym").string(), lst = (tmp_ / "app.lst").string(),
                    map = (tmp_ / "app.map").string();
  project(config() + "dump = yes\n[files:8080]\na.s\n[link:release]\nsymbols = " + sym + "\nlisting = " + lst +
          "\nmap = " + map + "\n");
  write_text(proj_ / "a.s", "");
  age("a.s", -100);
  age("app.prj", -100);
  ASSERT_EQ(build().status, 0);
  // The stand-in writes no dump, symbol, listing or map file: both runs again.
  for (int i = 0; i < 2; ++i) {
    forget_calls();
    ASSERT_EQ(build().status, 0);
    EXPECT_EQ(ran(), (std::vector<std::string>{"a.s", "link"}));
  }
  write_text(proj_ / "a.dump", "");
  age("a.obj", -50);
  age("a.dump", -50);
  age("a.out", -20);
  for (const std::string& side : {sym, lst, map}) {
    forget_calls();
    ASSERT_EQ(build().status, 0);
    EXPECT_EQ(ran(), (std::vector<std::string>{"link"})) << side;
    write_text(side, "");
    age("a.obj", -50);
    age("a.out", -20);
    age(side, -20);
  }
  forget_calls();
  ASSERT_EQ(build().status, 0);
  EXPECT_TRUE(ran().empty());
}

// Outputs of different ages: the oldest decides, so a run is not skipped
// after only one of its outputs was written again.
TEST_F(Build, EveryOutputMustBeNewerThanTheInputs) {
  const std::string sym = (tmp_ / "app.sym").string();
  project(config() + "dump = yes\n[files:8080]\na.s\n[link:release]\nsymbols = " + sym + "\n");
  write_text(proj_ / "a.s", "touch " + P + "a.dump\n");
  write_text(proj_ / "link.obj", "");
  age("a.s", -100);
  age("app.prj", -100);
  ASSERT_EQ(build().status, 0);
  write_text(sym, "");
  struct Case {
    const char* older;  // this output is older than the source
    const char* newer;  // and this one newer than everything
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"a.obj", "a.dump", {"a.s", "link"}},
      {"a.dump", "a.obj", {"a.s", "link"}},
      {"a.out", nullptr, {"link"}},
      {"../app.sym", nullptr, {"link"}},
  };
  for (const Case& c : cases) {
    for (const char* f : {"a.obj", "a.dump"}) age(f, -50);
    age("a.out", -20);
    age(sym, -20);
    age(c.older, -200);
    if (c.newer) age(c.newer, 0);
    if (std::string(c.older) == "a.out") age(sym, 0);
    if (std::string(c.older) == "../app.sym") age("a.out", 0);
    forget_calls();
    ASSERT_EQ(build().status, 0) << c.older;
    EXPECT_EQ(ran(), c.ran) << c.older;
  }
}

// Runs that end within the file clock's step leave outputs with the times
// of their inputs; the build record, not the times, then shows that nothing
// changed, and only when every file and the command match it.
TEST_F(Build, RecordSkipsARunOnlyWhenEveryStampMatches) {
  const std::string sym = (tmp_ / "app.sym").string();
  const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(100);
  const auto step = std::chrono::milliseconds(1);
  auto set_time = [&](const std::string& name, fs::file_time_type t) {
    fs::last_write_time(name.front() == '/' ? fs::path(name) : proj_ / name, t);
  };
  // The record's text, and the state in which every file has one time.
  const std::string record = (proj_ / ".app.prj.buildlog").string();
  auto fresh = [&] {
    project(config() + "dump = yes\n[lib]\nlink.obj\n[files:8080]\na.s\n[link:release]\nfilename = app.bin\n"
                       "text = 0x100\nsymbols = " + sym + "\n");
    ASSERT_EQ(clean().status, 0);
    EXPECT_FALSE(fs::exists(record));
    write_text(proj_ / "a.s", "include " + P + "a.inc\ntouch " + P + "a.dump\nstamp\n");
    write_text(proj_ / "a.inc", "");
    write_text(proj_ / "link.obj", "touch " + sym + "\nstamp\n");
    for (const char* f : {"a.s", "a.inc", "link.obj", "app.prj"}) set_time(f, when);
    forget_calls();
    ASSERT_EQ(build().status, 0);
    ASSERT_EQ(ran(), (std::vector<std::string>{"a.s", "link"}));
    for (const char* f : {"a.obj", "a.dump", "app.bin", sym.c_str()})
      ASSERT_EQ(fs::last_write_time(f[0] == '/' ? fs::path(f) : proj_ / f), when) << f;
    forget_calls();
  };
  auto resize = [&](const std::string& name) {
    std::string text = read_text(proj_ / name);
    write_text(proj_ / name, text + "\n");
    set_time(name, when);
  };
  auto text_kept_stamp = [&](const std::string& from, const std::string& to) {
    std::string text = read_text(proj_ / "app.prj");
    text.replace(text.find(from), from.size(), to);
    write_text(proj_ / "app.prj", text);
    set_time("app.prj", when);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"nothing", [] {}, {}},
      {"the source's time", [&] { set_time("a.s", when + step); }, {"a.s", "link"}},
      // The object written again has the stamp recorded for the link.
      {"the source's size", [&] { resize("a.s"); }, {"a.s"}},
      {"an included file's time", [&] { set_time("a.inc", when + step); }, {"a.s", "link"}},
      {"an included file's size", [&] { resize("a.inc"); }, {"a.s"}},
      {"the object's time", [&] { set_time("a.obj", when - step); }, {"a.s"}},
      {"the object's size", [&] { resize("a.obj"); }, {"a.s"}},
      {"the dump's time", [&] { set_time("a.dump", when - step); }, {"a.s"}},
      {"the image's time", [&] { set_time("app.bin", when - step); }, {"link"}},
      {"the symbol file's time", [&] { set_time(sym, when - step); }, {"link"}},
      {"a library's time", [&] { set_time("link.obj", when + step); }, {"link"}},
      {"the project file's time", [&] { set_time("app.prj", when + step); }, {"link"}},
      {"an option of the link", [&] { text_kept_stamp("0x100", "0x200"); }, {"link"}},
      {"the syntax of a file list", [&] { text_kept_stamp("[files:8080]", "[files:8080:classic]"); }, {"a.s", "link"}},
      {"the record edited to claim a changed source's stamp",
       [&] {
         set_time("a.s", when + step);
         // Every line of a.s gets its time one step (in nanoseconds) later.
         std::string text = read_text(record);
         const std::string name = ":" + P + "a.s\n";
         int edited = 0;
         for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
           std::size_t line = text.rfind("\nfile ", at) + 6, end = text.find(' ', line);
           text.replace(line, end - line, std::to_string(std::stoll(text.substr(line, end - line)) + 1000000));
           ++edited;
         }
         ASSERT_GT(edited, 0) << text;
         write_text(record, text);
       },
       {"a.s", "link"}},
      {"the record cut short",
       [&] {
         std::string text = read_text(record);
         write_text(record, text.substr(0, text.size() / 2));
       },
       {"a.s", "link"}},
      {"the record empty", [&] { write_text(record, ""); }, {"a.s", "link"}},
      {"the record another file", [&] { write_text(record, read_text(proj_ / "app.prj")); }, {"a.s", "link"}},
      {"the record removed", [&] { fs::remove(record); }, {"a.s", "link"}},
  };
  for (const Case& c : cases) {
    fresh();
    if (HasFatalFailure()) return;
    // A build after a build with nothing changed starts no program.
    Result r = build({}, {"-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(ran(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(r.out, "skipped " + P + "a.obj: unchanged since the last build\nskipped " + P +
                         "app.bin: unchanged since the last build\n");
    c.change();
    r = build();
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(ran(), c.ran) << c.what;
    // And what ran is recorded again.
    forget_calls();
    ASSERT_EQ(build().status, 0);
    EXPECT_EQ(ran(), std::vector<std::string>{}) << c.what << " (again)";
  }
}

TEST_F(Build, VerboseSaysWhatWasSkippedAndWhy) {
  project(config() + "[files:8080]\nb.s\na.s\n[link:release]\n");
  write_text(proj_ / "a.s", "");
  write_text(proj_ / "b.s", "");
  for (const char* f : {"a.s", "b.s", "app.prj"}) age(f, -100);
  ASSERT_EQ(build().status, 0);
  age("a.obj", -50);
  age("b.obj", -50);
  age("a.out", -20);
  age("b.s", 0);
  Result r = build({}, {"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "skipped " + P + "a.obj: newer than " + P + "a.s and what it includes\n" +
                       "assembling " + P + "b.obj: " + P + "b.s is newer\n" +
                       S + "krelasm-8080 -o " + P + "b.obj -deps " + P + "b.obj.d " + P + "b.s\n" +
                       "linking " + P + "a.out: " + P + "b.obj is newer\n" +
                       S + "krellink-bin -o " + P + "a.out " + P + "a.obj " + P + "b.obj\n");
  age("b.s", -100);
  age("b.obj", -50);
  age("a.out", -20);
  r = krelbuild({(proj_ / "app.prj").string(), "-v", "build", "release"});
  EXPECT_EQ(r.out, "skipped " + P + "a.obj: newer than " + P + "a.s and what it includes\n" +
                       "skipped " + P + "b.obj: newer than " + P + "b.s and what it includes\n" +
                       "skipped " + P + "a.out: newer than every object and the project file\n");
  // An equal time counts as not newer, and -v says so.
  fs::last_write_time(proj_ / "a.out", fs::last_write_time(proj_ / "b.obj"));
  r = build({}, {"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("linking " + P + "a.out: " + P + "b.obj has the modification time of " + P + "a.out\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Build, JobsValue) {
  for (const char* bad : {"0", "-1", "two", "1x", "99999999999"}) {
    project(config() + "jobs = " + bad + "\n[files:8080]\na.s\n[link:release]\n");
    Result r = build();
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err, std::string("error: jobs value not valid: ") + bad + "\n");
    EXPECT_TRUE(calls().empty());
  }
  // make does not look at it.
  EXPECT_EQ(make().status, 0);
}

TEST_F(Build, MissingLinkConfigurationAfterTheAssemblies) {
  project(config() + "[files:8080]\na.s\n[link:debug]\n");
  Result r = build();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: link configuration not found: release\n");
  EXPECT_EQ(ran(), (std::vector<std::string>{"a.s"}));
}

// ninja, running build.ninja, starts the programs of make with make's
// arguments (make run in the project folder), whatever characters they hold.
TEST_F(Build, NinjaRunsWhatMakeRuns) {
  const std::string ninja = tool("KREL_NINJA");
  const std::string odd = "a b'c\"$d:e";
  project(config() + "dump = yes\n[include]\ninc\n[lib:start]\ncrt0.obj\n[files:8085]\nb.s\n[files:8085:classic]\nc.s\n[files:8080]\n" + odd +
          ".s\n[link:release]\nfilename = out $1.bin\ntext = 0x100\nsymbols = s y.sym\n[link:lib]\nformat = lib\n");
  for (const std::string& f : {std::string("crt0.obj"), std::string("b.s"), std::string("c.s"), odd + ".s"}) write_text(proj_ / f, "");
  const std::string prj = "app.prj";
  for (const char* config : {"release", "lib"}) {
    forget_calls();
    ASSERT_EQ(krelbuild({prj, "make", config}, {}, proj_).status, 0);
    Calls made = calls();
    ASSERT_EQ(krelbuild({prj, "clean", config}, {}, proj_).status, 0);
    Result w = krelbuild({prj, "ninja", config}, {}, proj_);
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out + w.err, "");
    const std::string text = read_text(proj_ / "build.ninja");
    EXPECT_NE(text.find("deps = gcc"), std::string::npos) << text;
    if (ninja.empty()) continue;
    forget_calls();
    Result n = run({ninja}, proj_, {"KREL_STANDIN_LOG=" + (tmp_ / "calls.log").string()});
    ASSERT_EQ(n.status, 0) << n.out << n.err;
    Calls got = calls();
    ASSERT_EQ(got.size(), made.size()) << config << n.out;
    // The assemblies in any order, each with its dependency file; the link last.
    for (std::size_t i = 0; i + 1 < made.size(); ++i) {
      std::vector<std::string> expected = made[i];
      expected.insert(expected.end() - 1, {"-deps", expected[2] + ".d"});
      EXPECT_NE(std::find(got.begin(), got.end() - 1, expected), got.end() - 1) << expected.back();
    }
    EXPECT_EQ(got.back(), made.back()) << config;
  }

  // What stops make stops ninja before anything is written.
  fs::remove(proj_ / "build.ninja");
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"[files:8080]\nx.inc\n[link:release]\n", "error: extension not supported: ./x.inc\n"},
           {"[files:8080]\na.s\n", "error: link configuration not found: release\n"}}) {
    project(config() + text);
    Result r = krelbuild({prj, "ninja", "release"}, {}, proj_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_FALSE(fs::exists(proj_ / "build.ninja"));
  }
}

// One build.ninja in the top project's folder holds the runs of the
// projects it needs, named from that folder: one ninja there runs what make
// runs, a second runs nothing.
TEST_F(Build, NinjaBuildsTheProjectsItNeeds) {
  const std::string ninja = tool("KREL_NINJA");
  fs::create_directories(proj_ / "sub/deeper");
  project(config() + "[projects]\nsub/sub.prj\n[files:8080]\na.s\n[lib]\nsub/sub.bin\n[link:release]\n");
  write_text(proj_ / "sub/sub.prj",
             config() + "dump = yes\n[projects]\ndeeper/deep.prj\n[files:8085]\ns.s\n[lib]\ndeeper/deep.bin\n"
                        "[link:release]\nfilename = sub.bin\n");
  write_text(proj_ / "sub/deeper/deep.prj", config() + "[files:8086]\nd.s\n[link:release]\nfilename = deep.bin\n");
  for (const char* f : {"a.s", "sub/deeper/d.s"}) write_text(proj_ / f, "");
  write_text(proj_ / "sub/s.s", "touch " + P + "sub/s.dump\n");
  ASSERT_EQ(krelbuild({"app.prj", "make", "release"}, {}, proj_).status, 0);
  Calls made = calls();
  ASSERT_EQ(made.size(), 6u);
  // The dump of sub's own [config], for its source only.
  EXPECT_EQ(made[2], (std::vector<std::string>{S + "krelasm-8085", "-o", "./sub/s.obj", "-dump", "./sub/s.dump",
                                               "./sub/s.s"}));
  ASSERT_EQ(krelbuild({"app.prj", "clean", "release"}, {}, proj_).status, 0);
  Result w = krelbuild({"app.prj", "ninja", "release"}, {}, proj_);
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_FALSE(fs::exists(proj_ / "sub/build.ninja"));
  const std::string text = read_text(proj_ / "build.ninja");
  EXPECT_NE(text.find("build build.ninja: krelbuild_ninja ./sub/deeper/deep.prj ./sub/sub.prj ./app.prj\n"),
            std::string::npos)
      << text;
  if (ninja.empty()) GTEST_SKIP() << "ninja is not installed";
  forget_calls();
  const std::vector<std::string> env{"KREL_STANDIN_LOG=" + (tmp_ / "calls.log").string()};
  Result n = run({ninja}, proj_, env);
  ASSERT_EQ(n.status, 0) << n.out << n.err;
  Calls got = calls();
  ASSERT_EQ(got.size(), made.size()) << n.out;
  for (std::vector<std::string> expected : made) {
    if (expected[0].find("krelasm-") != std::string::npos)
      expected.insert(expected.end() - 1, {"-deps", expected[2] + ".d"});
    EXPECT_NE(std::find(got.begin(), got.end(), expected), got.end()) << expected[2];
  }
  // Each link after what it links: the deepest project's first.
  EXPECT_EQ(got.back(), made.back());
  Result second = run({ninja}, proj_, env);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "ninja: no work to do.\n");
}

}  // namespace

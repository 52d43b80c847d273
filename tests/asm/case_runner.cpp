// Runs the case tables of tests/cases: each case assembles a small source
// (and links it when bytes are expected) and compares image, dump or error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using namespace krel::test;

std::map<std::string, std::string> _programs;  // "8080", "8085", "8086", "link"

struct Case {
  std::string file;
  int line = 0;
  std::string cpu;
  std::vector<std::string> link_args;
  std::vector<std::string> asm_args;
  std::string head;  // lines before the source (@head)
  std::string source;
  std::vector<std::pair<std::string, std::string>> files;  // more files beside t.s
  std::string expected;
  std::vector<std::string> dump;
  std::string warnings;  // what the assembler must print on stderr before its outcome
  std::string link_warnings;  // the same of the linker
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string rtrim(const std::string& s) {
  size_t e = s.find_last_not_of(" \t\r");
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

std::vector<std::string> split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A block line: leading blanks, the marker, then one optional space.
bool block_line(const std::string& raw, char marker, std::string& text) {
  size_t b = raw.find_first_not_of(" \t");
  if (b == std::string::npos || raw[b] != marker) return false;
  text = raw.substr(b + 1);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return true;
}

std::vector<Case> read_cases(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<Case> cases;
  std::string cpu = "8080";
  std::vector<std::string> link_args = {"-align", "1"};
  std::vector<std::string> asm_args;
  std::string head;
  std::string name = fs::path(path).filename().string();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = trim(lines[i]);
    if (line.empty() || line[0] == '#' || line[0] == '|' || line[0] == '>' || line[0] == '+' || line[0] == '!')
      continue;
    if (line.rfind("@cpu", 0) == 0) { cpu = trim(line.substr(4)); continue; }
    if (line.rfind("@link", 0) == 0) { link_args = split(line.substr(5)); continue; }
    if (line.rfind("@asm", 0) == 0) { asm_args = split(line.substr(4)); continue; }
    if (line.rfind("@head", 0) == 0) {
      head = trim(line.substr(5));
      if (!head.empty()) head += "\n";
      continue;
    }
    size_t arrow = lines[i].find("=>");
    if (arrow == std::string::npos) throw std::runtime_error(name + ":" + std::to_string(i + 1) + ": no =>");
    Case c;
    c.file = name;
    c.line = static_cast<int>(i + 1);
    c.cpu = cpu;
    c.link_args = link_args;
    c.asm_args = asm_args;
    c.head = head;
    c.source = trim(lines[i].substr(0, arrow));
    c.expected = trim(lines[i].substr(arrow + 2));
    // Messages that print a newline Token hold a line break: written \n.
    for (size_t at; (at = c.expected.find("\\n")) != std::string::npos;) c.expected.replace(at, 2, "\n");
    if (!c.source.empty()) c.source += "\n";
    std::string text;
    while (i + 1 < lines.size() && block_line(lines[i + 1], '|', text)) {
      c.source += text + "\n";
      ++i;
    }
    // `+ PATH` and a block of `|` lines: another file of the case.
    while (i + 1 < lines.size() && block_line(lines[i + 1], '+', text)) {
      c.files.emplace_back(trim(text), "");
      ++i;
      while (i + 1 < lines.size() && block_line(lines[i + 1], '|', text)) {
        c.files.back().second += text + "\n";
        ++i;
      }
    }
    // `!` lines: the warnings of the assembly, in order.
    while (i + 1 < lines.size() && block_line(lines[i + 1], '!', text)) {
      c.warnings += text + "\n";
      ++i;
    }
    // `~` lines: the warnings of the link, in order.
    while (i + 1 < lines.size() && block_line(lines[i + 1], '~', text)) {
      c.link_warnings += text + "\n";
      ++i;
    }
    if (c.expected == "dump")
      while (i + 1 < lines.size() && block_line(lines[i + 1], '>', text)) {
        c.dump.push_back(rtrim(text));
        ++i;
      }
    cases.push_back(c);
  }
  return cases;
}

void run_case(const Case& c) {
  std::string where = c.file + ":" + std::to_string(c.line);
  SCOPED_TRACE(where);
  auto assembler = _programs.find(c.cpu);
  ASSERT_NE(assembler, _programs.end()) << "no assembler for cpu " << c.cpu;
  TempDir tmp("case");
  const fs::path& dir = tmp.path;
  spit(dir / "t.s", c.head + c.source);
  for (const auto& [name, text] : c.files) {
    fs::create_directories((dir / name).parent_path());
    spit(dir / name, text);
  }
  bool want_error = c.expected.rfind("error:", 0) == 0 || c.expected.find(" error: ") != std::string::npos;
  bool want_dump = c.expected == "dump";
  std::vector<std::string> args = {assembler->second, "-o", "t.obj"};
  if (want_dump) args.insert(args.end(), {"-dump", "t.dump"});
  args.insert(args.end(), c.asm_args.begin(), c.asm_args.end());
  args.push_back("t.s");
  Result r = run(dir, args);
  if (want_error && r.status != 0) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.warnings + c.expected + "\n") << "source:\n" << c.source;
    return;
  }
  ASSERT_EQ(r.status, 0) << "assembler failed: " << r.err << "source:\n" << c.source;
  EXPECT_EQ(r.err, c.warnings) << "source:\n" << c.source;
  if (want_dump) {
    std::istringstream in(slurp(dir / "t.dump"));
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) got.push_back(rtrim(l));
    EXPECT_EQ(got, c.dump) << "source:\n" << c.source;
    return;
  }
  auto linker = _programs.find("link");
  if (linker == _programs.end() || linker->second.empty()) GTEST_SKIP() << "linker not built";
  args = {linker->second, "-o", "t.bin"};
  args.insert(args.end(), c.link_args.begin(), c.link_args.end());
  args.push_back("t.obj");
  r = run(dir, args);
  if (want_error) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.link_warnings + c.expected + "\n") << "source:\n" << c.source;
  } else if (c.expected != "ok") {
    ASSERT_EQ(r.status, 0) << "linker failed: " << r.err << "source:\n" << c.source;
    EXPECT_EQ(r.err, c.link_warnings) << "source:\n" << c.source;
    std::string want;
    for (const auto& w : split(c.expected)) want += static_cast<char>(std::stoul(w, nullptr, 16));
    EXPECT_EQ(hex(slurp(dir / "t.bin")), hex(want)) << "source:\n" << c.source;
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

std::string test_name(const Case& c) {
  std::string n = c.source.substr(0, c.source.find('\n'));
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return "line" + std::to_string(c.line) + "_" + n.substr(0, 40);
}

}  // namespace

// Arguments: --cases FILE... and the programs --asm8080 P --asm8085 P
// --asm8086 P --link P (missing programs skip the cases that need them).
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cases" && i + 1 < argc) files.push_back(argv[++i]);
    else if (a.rfind("--asm", 0) == 0 && i + 1 < argc) _programs[a.substr(5)] = argv[++i];
    else if (a == "--link" && i + 1 < argc) _programs["link"] = argv[++i];
  }
  for (const auto& f : files) {
    std::string suite = fs::path(f).stem().string();
    for (const Case& c : read_cases(f)) {
      testing::RegisterTest(suite.c_str(), test_name(c).c_str(), nullptr, nullptr, c.file.c_str(), c.line,
                            [c]() -> testing::Test* {
                              struct T : testing::Test {
                                Case c;
                                explicit T(Case x) : c(std::move(x)) {}
                                void TestBody() override { run_case(c); }
                              };
                              return new T(c);
                            });
    }
  }
  return RUN_ALL_TESTS();
}

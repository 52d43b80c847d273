// Project reader: project texts and the sections and keys they give, the
// lookups, and the messages with their length limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cfg.h"
#include "test_exit.h"

namespace fs = std::filesystem;
using namespace krel::build;

namespace {

// Sections in list order, each "[name:sub]" (":sub" left out when empty)
// followed by its keys in list order as " key=value".
std::string render() {
  std::string out;
  for (const ProjectSection* s = _section; s != nullptr; s = s->next) {
    if (!out.empty()) out += ' ';
    out += '[' + s->name + (s->sub.empty() ? "" : ":" + s->sub) + ']';
    for (const ProjectKey* k = s->keys; k != nullptr; k = k->next) out += ' ' + k->key + '=' + k->value;
  }
  return out;
}

struct Outcome {
  int status;       // -1 when the reader returned
  std::string err;  // what it printed on stderr
};

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "krel-cfg-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    cfg_reset();
  }
  void TearDown() override {
    cfg_reset();
    fs::remove_all(dir_);
  }

  Outcome read(const std::string& text) {
    fs::path file = dir_ / "t.prj";
    std::ofstream(file, std::ios::binary) << text;
    return read_path(file.string());
  }

  Outcome read_path(const std::string& path) {
    cfg_reset();
    ::testing::internal::CaptureStderr();
    int status = -1;
    try {
      cfg_process(path.c_str());
    } catch (const BuildExit& e) {
      status = e.status;
    }
    return {status, ::testing::internal::GetCapturedStderr()};
  }

  fs::path dir_;
};

struct TextCase {
  const char* what;
  std::string text;
  std::string sections;
};

const TextCase text_cases[] = {
    {"empty file", "", ""},
    {"comments and empty lines only", "; one\n# two\n\n   \n\t\r\n", ""},
    {"file list walks from the last line", "[files:8080]\na.s\nb.s\n", "[files:8080] b.s= a.s="},
    {"spaces around the sub-name name the same section", "[files:8080]\na.s\n[files: 8080 ]\nb.s\n",
     "[files:8080] b.s= a.s="},
    {"a later header continues the section in its place", "[a]\nx\n[b]\ny\n[a]\nz\n", "[b] y= [a] z= x="},
    {"a repeated key keeps its place and takes the later value", "[c]\nk = 1\nj = 2\nk = 3\n", "[c] j=2 k=3"},
    {"only the first = separates", "[link:r]\nalign = a = b\n", "[link:r] align=a = b"},
    {"a comment ends a value", "[config]\nsdk_path = /opt/kit ; comment\n", "[config] sdk_path=/opt/kit"},
    {"# ends a value too", "[c]\nk = a#b\nj\n", "[c] j= k=a"},
    {"a colon belongs to the value", "[c]\nk = a:b\n", "[c] k=a:b"},
    {"text after ] is a key of the new section", "[config] verbose\n", "[config] verbose="},
    {"text after ] may hold a value", "[c]  x = 1\n", "[c] x=1"},
    {"an unclosed header at the end of the file", "[link:release", "[link:release]"},
    {"an unclosed header runs on over the lines", "[a\nb]\nk\n", "[a\nb] k="},
    {"a comment inside a header", "[files;x\n:8080]\nk\n", "[files:8080] k="},
    {"the last line needs no line feed", "[c]\nk = v", "[c] k=v"},
    {"a comment on the last line ends at the end", "[c]\nk = v ; c", "[c] k=v"},
    {"carriage return line feed", "[c]\r\nk = v\r\nj\r\n", "[c] j= k=v"},
    {"a lone carriage return ends a line", "[c]\rk = v\rj", "[c] j= k=v"},
    {"names are case-sensitive", "[C]\nk\n[c]\nK\n", "[c] K= [C] k="},
    {"all isspace characters are trimmed", "[ \tc\v]\n\vk\f=\t v \v\r\n", "[c] k=v"},
    {"= at the start of a line is part of the key", "[c]\n= v\n", "[c] = v="},
    {"an empty section name", "[]\nk\n", "[] k="},
    {"an empty sub-name is no sub-name", "[c:]\nk\n[c]\nj\n", "[c] j= k="},
    {"a sub-name holds the colons after the first", "[files:8086:nasm]\nm.s\n[files:8086]\nk.s\n",
     "[files:8086] k.s= [files:8086:nasm] m.s="},
    {"a key of 1022 characters", "[c]\n" + std::string(1022, 'k') + "\n", "[c] " + std::string(1022, 'k') + "="},
    {"a value of 1022 characters", "[c]\nk=" + std::string(1022, 'v'), "[c] k=" + std::string(1022, 'v')},
    {"the limit counts untrimmed text of one line only",
     "[c]\n" + std::string(1000, 'a') + "\n" + std::string(1000, 'b') + "\n",
     "[c] " + std::string(1000, 'b') + "= " + std::string(1000, 'a') + "="},
};

TEST_F(Reader, TextsGiveSectionsAndKeys) {
  for (const TextCase& c : text_cases) {
    Outcome o = read(c.text);
    EXPECT_EQ(o.status, -1) << c.what;
    EXPECT_EQ(o.err, "") << c.what;
    EXPECT_EQ(render(), c.sections) << c.what;
  }
}

struct ErrorCase {
  const char* what;
  std::string text;
  std::string message;
};

const std::string k1023(1023, 'k');
const std::string v1023(1023, 'v');

const ErrorCase error_cases[] = {
    {"a key before the first header", "k = v\n[c]\n", "error: can't add key without section: k \n"},
    {"a key at the end before any header", "x", "error: can't add key without section: x\n"},
    {"a key of 1023 characters", "[c]\n" + k1023 + "\n", "error: key size overflow: " + k1023 + "\n"},
    {"a key of 1023 characters at the end", "[c]\n" + k1023, "error: key size overflow: " + k1023 + "\n"},
    {"a key that goes on", "[c]\n" + k1023 + "kkk=1\n", "error: key size overflow: " + k1023 + "\n"},
    {"a section name of 1023 characters", "[" + k1023 + "]\n", "error: key size overflow: " + k1023 + "\n"},
    {"a value of 1023 characters", "[c]\nkey =" + v1023 + "\n",
     "error: value size overflow: key  = " + v1023 + "\n"},
    {"a sub-name of 1023 characters", "[files:" + v1023 + "]\n",
     "error: value size overflow: files = " + v1023 + "\n"},
};

TEST_F(Reader, FaultsStopWithTheirMessage) {
  for (const ErrorCase& c : error_cases) {
    Outcome o = read(c.text);
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.err, c.message) << c.what;
  }
}

TEST_F(Reader, MissingFileStops) {
  std::string path = (dir_ / "none.prj").string();
  Outcome o = read_path(path);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "error: can't open file: " + path + "\n");
}

TEST_F(Reader, LookupsOfValuesAndSwitches) {
  ASSERT_EQ(read("[config]\n"
                 "a = Yes\nb = TRUE\nc = 1\nd = enable\ne = on\nf = no\ng\nh = 2\ni = EnAbLe\n"
                 "[link:release]\nfilename = out.bin\n"
                 "[link:debug]\nfilename = dbg.bin\n")
                .status,
            -1);
  for (const char* key : {"a", "b", "c", "d", "i"}) EXPECT_TRUE(get_value_bool("config", "", key)) << key;
  for (const char* key : {"e", "f", "g", "h", "missing"}) EXPECT_FALSE(get_value_bool("config", "", key)) << key;
  EXPECT_FALSE(get_value_bool("nosection", "", "a"));

  EXPECT_EQ(get_value("link", "release", "filename"), "out.bin");
  EXPECT_EQ(get_value("link", "debug", "filename"), "dbg.bin");
  EXPECT_EQ(get_value("link", "Release", "filename"), "");
  EXPECT_EQ(get_value("link", "release", "symbols"), "");
  EXPECT_EQ(get_value("config", "", "g"), "");
  EXPECT_EQ(get_section("link", ""), nullptr);
  ASSERT_NE(get_section("link", "debug"), nullptr);
  EXPECT_EQ(get_section("link", "debug")->keys->key, "filename");
}

TEST(ReaderTrim, TrimsIsspaceCharacters) {
  EXPECT_EQ(ltrim(" \t\n\v\f\rx y \t"), "x y \t");
  EXPECT_EQ(rtrim(" x y \t\n\v\f\r"), " x y");
  EXPECT_EQ(ltrim(" \t "), "");
  EXPECT_EQ(rtrim(" \t "), "");
}

}  // namespace

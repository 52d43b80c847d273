// In-process tests of the driver's pieces: the command-line value reader,
// the sections after start-up and the number of settling runs.
#include <gtest/gtest.h>
#include "driver.h"
#include "interp.h"
#include "objwriter.h"
#include "passes.h"
#include "sections.h"

namespace krel::link {
namespace {

TEST(Toint, Bases) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0x1F", 31}, {"0b101", 5}, {"0o17", 15}, {"017", 15}, {"-16", -16}, {"  --8", 8},
      {"12ab", 12}, {"abc", 0}, {"", 0}, {"0X10", 0}, {"0xffffffff", -1}, {"4294967297", 1},
      {"\t-0x10", -16}, {"0b102", 2}, {"09", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(toint(c.text), c.value) << c.text;
}

TEST(OptionNumber, WholeNumbersOnly) {
  struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0}, {"123", true, 123}, {"0x1F", true, 31}, {"0o17", true, 15}, {"017", true, 15},
      {"0b101", true, 5}, {"0FFh", true, 255}, {"1fH", true, 31}, {"-16", true, -16},
      {"0xFFFFFFFF", true, 0xFFFFFFFF}, {"-0xFFFFFFFF", true, -0xFFFFFFFFLL},
      {"", false, 0}, {"-", false, 0}, {"zz", false, 0}, {"12abc", false, 0}, {"0x", false, 0},
      {"0X10", false, 0}, {"09", false, 0}, {"0b102", false, 0}, {"--8", false, 0}, {" 8", false, 0},
      {"8 ", false, 0}, {"FFh", false, 0}, {"0x1fh", false, 0}, {"h", false, 0},
      {"0x100000000", false, 0}, {"4294967296", false, 0}, {"99999999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(option_number(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Links in-process and returns the settling runs; the image goes to dir.
int link_settle_runs(const test::TempDir& dir, std::vector<std::string> args) {
  std::vector<std::string> all = {"krellink-bin", "-o", dir.file("a.bin")};
  for (std::string& a : args) all.push_back(a.find(".obj") != std::string::npos ? dir.file(a) : a);
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  EXPECT_EQ(link_main(static_cast<int>(argv.size()), argv.data()), 0);
  return _settle_runs;
}

TEST(Sections, AfterStartUp) {
  test::TempDir dir;
  dir.write("t.obj", test::module("t.s", test::Obj().db({1})));
  link_settle_runs(dir, {"t.obj"});
  const char* names[] = {"text", "data", "bss", "reloc"};
  for (int i = 0; i < 4; i++) {
    Section* s = section_find(names[i]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 16 + i);
    EXPECT_EQ(s->align, 16);
  }
  EXPECT_EQ(section_find("nothing"), nullptr);
  EXPECT_EQ(section_find(nullptr), nullptr);
  // Placement order follows the creation calls.
  EXPECT_EQ(section_first(), section_find("text"));
  EXPECT_EQ(section_find("text")->next, section_find("data"));
  EXPECT_EQ(section_find("bss")->next, section_find("reloc"));

  link_settle_runs(dir, {"-align", "4", "-text", "0x100", "t.obj"});
  for (const char* n : names) EXPECT_EQ(section_find(n)->align, 4);
  Section* text = section_find("text");
  EXPECT_EQ(text->size, 1);
  section_reset_sizes();
  EXPECT_EQ(text->position, 0x100);
  EXPECT_EQ(text->size, 0);
  EXPECT_EQ(text->start, 0x100);
  EXPECT_EQ(text->fixed_start, 0x100);
}

TEST(Sections, TableErrors) {
  section_clear();
  section_new("text", nullptr, 16);
  EXPECT_EXIT(section_new("x", "missing", 20), ::testing::ExitedWithCode(1),
              "^error: section not found: missing\n$");
  for (int i = 1; i < SECTIONS_MAX; i++) section_new(("s" + std::to_string(i)).c_str(), nullptr, 20);
  EXPECT_EXIT(section_new("one too many", nullptr, 20), ::testing::ExitedWithCode(1),
              "^error: section list overflow.\n$");
  // Without a section to follow, a new one goes right after the first.
  EXPECT_EQ(section_first()->next, section_find("s511"));
  section_clear();
}

TEST(Passes, SettlingRuns) {
  using test::Obj;
  test::TempDir dir;
  // Values final after the first pass: one settling run.
  dir.write("one.obj", test::module("one.s", Obj().db({1}).label("x").ref("x").emit8()));
  EXPECT_EQ(link_settle_runs(dir, {"one.obj"}), 1);
  // A dropped module before a kept one moves the kept module's labels.
  dir.write("a.obj", test::module("a.s", Obj().ref("c").emit16()));
  dir.write("b.obj", test::module("b.s", Obj().db({0, 0, 0})));
  dir.write("c.obj", test::module("c.s", Obj().global("c").label("c").db({9})));
  EXPECT_EQ(link_settle_runs(dir, {"-align", "1", "a.obj", "b.obj", "c.obj"}), 2);
  std::string image = dir.read("a.bin");
  EXPECT_EQ(test::hex(std::vector<uint8_t>(image.begin(), image.end())), "02 00 09");
  // A selection grows after the first run (in which no label moved), its
  // label moves in the second, the third changes nothing.
  Obj grows;
  grows.ref("x").rec(RT_SELECT, SELECT_SHORT_VALUE).db({1}).rec(RT_ALTERNATIVE).db({2, 2});
  grows.rec(RT_END_SELECT).reserve(200).label("x");
  dir.write("g.obj", test::module("g.s", grows));
  EXPECT_EQ(link_settle_runs(dir, {"-align", "1", "g.obj"}), 3);
}

// The record bound counts the records of one link: links run one after
// another in one process (the fuzz harness, these tests) each get all of it.
TEST(Passes, RecordBoundPerLink) {
  using test::Obj;
  test::TempDir dir;
  dir.write("t.obj", test::module("t.s", Obj().db({1}).label("x").ref("x").emit8()));
  int64_t saved = _records_link_limit;
  link_settle_runs(dir, {"t.obj"});
  // Room for about one link and a half: the second fits only when the count
  // starts again.
  _records_link_limit = _records_linked + _records_linked / 2;
  for (int i = 0; i < 3; i++) EXPECT_EQ(link_settle_runs(dir, {"t.obj"}), 1) << "link " << i;
  _records_link_limit = saved;
}

}  // namespace
}  // namespace krel::link

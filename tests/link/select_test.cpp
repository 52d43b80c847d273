// Encoding selections: which group a SELECT keeps, how the groups grow from
// run to run until the labels settle, and what a damaged selection does.
#include <gtest/gtest.h>
#include "objwriter.h"

namespace krel::test {
namespace {

// A selection of `kind` on the value already pushed, one DATA per group.
Obj& choose(Obj& o, int kind, std::initializer_list<std::initializer_list<int>> groups) {
  o.rec(RT_SELECT, kind);
  bool first = true;
  for (auto g : groups) {
    if (!first) o.rec(RT_ALTERNATIVE);
    first = false;
    o.db(g);
  }
  return o.rec(RT_END_SELECT);
}

std::string link_one(const Obj& body, std::vector<std::string> args = {"-align", "1"}) {
  TempDir dir;
  dir.write("t.obj", module("t.s", body, RT_CPU_8086));
  args.push_back("t.obj");
  LinkResult r = dir.link(args);
  EXPECT_EQ(r.err, "");
  return hex(r.image);
}

TEST(Select, GroupByValue) {
  struct {
    int kind, value;
    const char* image;
  } cases[] = {
      {SELECT_DISPLACEMENT, 0, "00"},       {SELECT_DISPLACEMENT, 1, "01"},
      {SELECT_DISPLACEMENT, -128, "01"},    {SELECT_DISPLACEMENT, 127, "01"},
      {SELECT_DISPLACEMENT, 128, "02 02"},  {SELECT_DISPLACEMENT, -129, "02 02"},
      {SELECT_SHORT_VALUE, 0, "01"},        {SELECT_SHORT_VALUE, -128, "01"},
      {SELECT_SHORT_VALUE, 200, "02 02"},   {SELECT_SHORT_JUMP, 127, "01"},
      {SELECT_SHORT_JUMP, -129, "02 02"},
      // values and displacements are words; a jump's distance is not
      {SELECT_SHORT_VALUE, 65535, "01"},    {SELECT_DISPLACEMENT, -65536, "00"},
      {SELECT_DISPLACEMENT, -65535, "01"},  {SELECT_SHORT_JUMP, 65535, "02 02"},
      // a shift count of one, tested whole
      {SELECT_ONE, 1, "01"},                {SELECT_ONE, 0, "02 02"},
      {SELECT_ONE, 2, "02 02"},             {SELECT_ONE, -1, "02 02"},
      {SELECT_ONE, 65537, "02 02"},
      // beyond a word: the word's group, whose EMIT judges the value
      {SELECT_DISPLACEMENT, 65536, "02 02"}, {SELECT_SHORT_VALUE, -65537, "02 02"},
  };
  for (const auto& c : cases) {
    Obj body;
    // hi * 65536 + lo, for values beyond 16 bits
    int hi = c.value >> 16, lo = c.value & 0xffff;
    body.push(hi).push(256).op(RT_MUL).push(256).op(RT_MUL).pushu(lo).op(RT_ADD);
    if (c.kind == SELECT_DISPLACEMENT)
      choose(body, c.kind, {{0}, {1}, {2, 2}});
    else
      choose(body, c.kind, {{1}, {2, 2}});
    EXPECT_EQ(link_one(body), c.image) << c.kind << " " << c.value;
  }
}

// A label or the position keeps the longest group however small its value;
// the distance of two labels, or of a label and $, is a plain number.
TEST(Select, AddressesKeepTheirWidth) {
  Obj label;
  label.label("x").ref("x");
  choose(label, SELECT_DISPLACEMENT, {{0}, {1}, {2, 2}});
  EXPECT_EQ(link_one(label), "02 02");
  Obj here;
  here.here();
  choose(here, SELECT_SHORT_VALUE, {{1}, {2, 2}});
  EXPECT_EQ(link_one(here), "02 02");
  Obj distance;
  distance.db({9}).label("x").ref("x").here().op(RT_SUB);
  choose(distance, SELECT_DISPLACEMENT, {{0}, {1}, {2, 2}});
  EXPECT_EQ(link_one(distance), "09 00");
  Obj sum;  // x + x - x is still an address
  sum.label("x").ref("x").ref("x").op(RT_ADD).ref("x").op(RT_SUB);
  choose(sum, SELECT_SHORT_VALUE, {{1}, {2, 2}});
  EXPECT_EQ(link_one(sum), "02 02");
  Obj product;
  product.label("x").ref("x").push(0).op(RT_MUL);
  choose(product, SELECT_SHORT_VALUE, {{1}, {2, 2}});
  EXPECT_EQ(link_one(product), "02 02");
  Obj one;  // a label of value 1 is no count of one
  one.db({9}).label("x").ref("x");
  choose(one, SELECT_ONE, {{1}, {2, 2}});
  EXPECT_EQ(link_one(one), "09 02 02");
  Obj constant;  // a constant defined after its use is a number
  constant.ref("k");
  choose(constant, SELECT_SHORT_VALUE, {{1}, {2, 2}});
  constant.constant("k", 5);
  EXPECT_EQ(link_one(constant), "01");
}

// A forward jump over a forward jump: the inner one grows first, which
// takes the outer one out of reach in a later run.
TEST(Select, GrowthCascades) {
  // The outer jump's target x lies GAP bytes past the inner jump.
  auto link_gap = [](int gap) {
    Obj body;
    body.ref("x").here(2).op(RT_SUB);
    choose(body, SELECT_SHORT_JUMP, {{0xa1, 0}, {0xb1, 0, 0, 0, 0}});
    body.ref("y").here(2).op(RT_SUB);
    choose(body, SELECT_SHORT_JUMP, {{0xa2, 0}, {0xb2, 0, 0}});
    body.reserve(gap).label("x").reserve(10).label("y");
    return link_one(body);
  };
  std::string image = link_gap(124);
  // The inner jump needs its long form; after it has grown the outer one
  // reaches x = 2 + 3 + 124 with 127, one byte more would be out of reach.
  EXPECT_EQ(image.substr(0, 15), "a1 00 b2 00 00 ");
  image = link_gap(125);
  EXPECT_EQ(image.substr(0, 24), "b1 00 00 00 00 b2 00 00 ");
  EXPECT_EQ(image.size(), size_t{5 + 3 + 125 + 10} * 3 - 1);
}

// A value that would fit again once its selection is long: sizes never
// shrink, so the link settles on the long group instead of swinging.
TEST(Select, NeverShrinks) {
  Obj body;
  body.label("a").push(200).ref("b").ref("a").op(RT_SUB).op(RT_SUB);
  choose(body, SELECT_SHORT_VALUE, {{1}, {2, 2}});
  body.reserve(71).label("b");
  // Short: 200 - 72 = 128 does not fit; long: 200 - 73 = 127 would.
  std::string image = link_one(body);
  EXPECT_EQ(image.substr(0, 6), "02 02 ");
}

// PASSES: each run takes what its value asks, forward labels counting as
// the run before placed them, and a symbol not yet defined asks for the
// 16-bit displacement, the byte immediate and the short jump.
TEST(Select, AsNasmPasses) {
  auto edge = [](int passes) {
    Obj body;
    body.label("b").ref("f").ref("b").op(RT_SUB);
    choose(body, SELECT_DISPLACEMENT | passes, {{0x10}, {0x11, 0}, {0x12, 0, 0}});
    body.label("f").ref("t").here(2).op(RT_SUB);
    choose(body, SELECT_SHORT_JUMP | passes, {{0xa1, 0}, {0xb1, 0, 0, 0}});
    body.reserve(127).label("t");
    return link_one(body).substr(0, 18);
  };
  // The displacement shrinks in the second run, where the jump still sees
  // its target 128 away; long, it stays long.
  EXPECT_EQ(edge(SELECT_PASSES), "11 00 b1 00 00 00 ");
  EXPECT_EQ(edge(0), "11 00 a1 00 00 00 ");
  Obj immediate;  // long at first, 128 would not fit
  immediate.label("a").ref("f").ref("a").op(RT_SUB);
  choose(immediate, SELECT_SHORT_VALUE | SELECT_PASSES, {{1}, {2, 2}});
  immediate.reserve(126).label("f");
  EXPECT_EQ(link_one(immediate).substr(0, 3), "01 ");
  Obj swing;  // short needs long and long short: no layout settles
  swing.label("a").push(200).ref("b").ref("a").op(RT_SUB).op(RT_SUB);
  choose(swing, SELECT_SHORT_VALUE | SELECT_PASSES, {{1}, {2, 2}});
  swing.reserve(71).label("b");
  TempDir dir;
  dir.write("t.obj", module("t.s", swing, RT_CPU_8086));
  LinkResult r = dir.link({"t.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: fail to process files, labels keep changing.\n");
}

TEST(Select, DamagedSelections) {
  TempDir dir;
  Obj unknown;
  unknown.push(1).rec(RT_SELECT, SELECT_KINDS).db({1}).rec(RT_END_SELECT);
  dir.write("t.obj", module("t.s", unknown, RT_CPU_8086));
  LinkResult r = dir.link({"t.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "t.s: error: invalid encoding selection: 8\n");
  // Stray separators are ignored; a missing group writes nothing.
  Obj stray;
  stray.rec(RT_ALTERNATIVE).rec(RT_END_SELECT).db({7}).push(300);
  stray.rec(RT_SELECT, SELECT_DISPLACEMENT).db({1}).rec(RT_END_SELECT).db({8});
  EXPECT_EQ(link_one(stray), "07 08");
  // An unclosed selection ends with its module.
  Obj open;
  open.push(300).rec(RT_SELECT, SELECT_SHORT_VALUE).db({1});
  EXPECT_EQ(link_one(open), "");
  // Nested selections, as an immediate around a displacement.
  Obj nested;
  nested.push(1);
  nested.rec(RT_SELECT, SELECT_SHORT_VALUE).db({0x83}).push(300);
  choose(nested, SELECT_DISPLACEMENT, {{0}, {1}, {2, 2}});
  nested.rec(RT_ALTERNATIVE).db({0x81}).push(300);
  choose(nested, SELECT_DISPLACEMENT, {{0}, {1}, {2, 2}});
  nested.rec(RT_END_SELECT).db({9});
  EXPECT_EQ(link_one(nested), "83 02 02 09");
}

}  // namespace
}  // namespace krel::test

// The object writer in-process: the records of 32-bit values and constants,
// which the writer picks only where the 16-bit ones do not carry the value,
// and the dump line of every record it can write, also of those no
// statement writes yet.
#include <gtest/gtest.h>
#include "object.h"
#include "testutil.h"

namespace krel::test {
namespace {

using namespace krel::as;

// The object bytes and the dump of the records that `write` makes.
std::pair<std::string, std::string> written(void (*write)()) {
  TempDir dir("writer");
  std::string obj = (dir / "t.obj").string(), dump = (dir / "t.dump").string();
  out_open(obj.c_str(), dump.c_str());
  write();
  out_close();
  return {hex(slurp(obj)), slurp(dump)};
}

TEST(AsmWriter, PushValueAtTheEdgesOfTheSixteenBitRecords) {
  auto [bytes, dump] = written([] {
    for (int32_t v : {-32768, 32766, 32767, 65535, -32769, -65536, 65536}) out_push_value(v);
  });
  EXPECT_EQ(bytes,
            "41 00 00 80 00 00 41 00 fe 7f 00 00 42 00 ff 7f 00 00 42 00 ff ff 00 00 "
            "46 00 ff 7f ff ff 46 00 00 00 ff ff 46 00 00 00 01 00");
  EXPECT_EQ(dump,
            "$41: EXPR: PUSH VALUE: 0xffff8000 (-32768)\n"
            "$41: EXPR: PUSH VALUE: 0x7ffe (32766)\n"
            "$42: UNKNOWN TYPE: 66\n\n"
            "$42: UNKNOWN TYPE: 66\n\n"
            "$46: EXPR: PUSH VALUE 32: 0xffff7fff (-32769)\n"
            "$46: EXPR: PUSH VALUE 32: 0xffff0000 (-65536)\n"
            "$46: EXPR: PUSH VALUE 32: 0x00010000 (65536)\n");
}

TEST(AsmWriter, ConstantBeyondSignedSixteenBits) {
  auto [bytes, dump] = written([] {
    out_constant("a", 1, -32768);
    out_constant("b", 1, 32767);
    out_constant("c", 1, 32768);
    out_constant("d", 1, -32769);
    out_constant("e", 1, 70000);
  });
  EXPECT_EQ(bytes,
            "31 01 00 80 00 00 61 31 01 ff 7f 00 00 62 33 01 00 80 00 00 63 "
            "33 01 ff 7f ff ff 64 33 01 70 11 01 00 65");
  EXPECT_EQ(dump,
            "$31: CONSTANT: a = -32768\n"
            "$31: CONSTANT: b = 32767\n"
            "$33: CONSTANT 32: c = 32768\n"
            "$33: CONSTANT 32: d = -32769\n"
            "$33: CONSTANT 32: e = 70000\n");
}

TEST(AsmWriter, DumpLinesOfTheWiderRecords) {
  auto [bytes, dump] = written([] {
    out(RT_EMIT_32BIT, 0, 0, nullptr, 0);
    const unsigned char kind = RANGE_BYTE;
    out(RT_CHECK_RANGE, -128, 255, &kind, 1);
  });
  EXPECT_EQ(bytes, "67 00 00 00 00 00 80 01 80 ff ff 00 06");
  EXPECT_EQ(dump,
            "$67: EXPR: POP: EMIT 32BIT VALUE\n"
            "$80: EXPR: CHECK RANGE: -128..255 (BYTE)\n");
}

}  // namespace
}  // namespace krel::test

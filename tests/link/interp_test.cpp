// Record interpreter: exact record sequences linked by the program, with the
// image bytes or the one error line compared.
#include <gtest/gtest.h>
#include <fstream>
#include "objwriter.h"

namespace krel::test {
namespace {

struct Case {
  const char* what;
  Obj body;            // records after the module head, in text
  const char* expect;  // image bytes, or the stderr line (it holds "error: ")
};

// Every case is linked with "-align 1", so the image is text then data.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("t.obj", module("t.s", c.body));
    LinkResult r = dir.link({"-align", "1", "t.obj"});
    std::string expect = c.expect;
    if (expect.find("error: ") != std::string::npos) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, expect + "\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(hex(r.image), expect);
    }
  }
}

TEST(Interp, Repeat) {
  run_cases({
      {"count 3 runs the body three times", Obj().push(3).repeat().push(7).emit8().end_repeat(),
       "07 07 07"},
      {"count 0 writes nothing", Obj().db({1}).push(0).repeat().push(7).emit8().end_repeat().db({2}),
       "01 02"},
      {"negative count stops the output pass at its line",
       Obj().pos(3, 2).push(-5).repeat().db({9}).end_repeat().db({2}), "t.s:3:2: error: times count negative: -5"},
      {"negative only in the first pass, where a later label reads 0",
       Obj().ref("n").push(1).op(RT_SUB).repeat().db({9}).end_repeat().db({2}).constant("n", 3), "09 09 02"},
      {"a negative count inside a skipped body is not met",
       Obj().push(0).repeat().push(-1).repeat().db({9}).end_repeat().end_repeat().db({2}), "02"},
      {"skipped body skips nested blocks too",
       Obj().push(0).repeat().push(2).repeat().db({9}).end_repeat().end_repeat().db({2}), "02"},
      {"nested blocks multiply",
       Obj().push(2).repeat().push(3).repeat().db({0xaa}).end_repeat().end_repeat(),
       "aa aa aa aa aa aa"},
      {"outer body around an inner block",
       Obj().push(2).repeat().db({1}).push(2).repeat().db({2}).end_repeat().db({3}).end_repeat(),
       "01 02 02 03 01 02 02 03"},
      {"END REPEAT without REPEAT is ignored", Obj().end_repeat().db({5}).end_repeat(), "05"},
      {"count from a later label", Obj().ref("n").repeat().db({4}).end_repeat().constant("n", 2),
       "04 04"},
      {"labels inside the body take each round's position",
       Obj().push(2).repeat().db({0}).end_repeat().label("x").ref("x").emit8(), "00 00 02"},
  });
}

TEST(Interp, EmitRanges) {
  run_cases({
      {"byte 255", Obj().push(255).emit8(), "ff"},
      {"byte -256", Obj().push(-256).emit8(), "00"},
      {"byte -129", Obj().push(-129).emit8(), "7f"},
      {"byte 256", Obj().pos(3, 7).push(256).emit8(), "t.s:3:7: error: byte value overflow: 256"},
      {"byte -257", Obj().pos(2, 1).push(-257).emit8(), "t.s:2:1: error: byte value overflow: -257"},
      {"a byte of a label is checked too", Obj().reserve(256).label("l").ref("l").emit8(),
       "t.s: error: byte value overflow: 256"},
      {"word 258", Obj().push(258).emit16(), "02 01"},
      {"word 65535", Obj().pushu(0xffff).emit16(), "ff ff"},
      {"word -65536", Obj().push(-1).pushu(0xffff).op(RT_MUL).push(-1).op(RT_ADD).emit16(), "00 00"},
      {"word 65536", Obj().pos(4, 3).pushu(0xffff).push(1).op(RT_ADD).emit16(),
       "t.s:4:3: error: value overflow."},
      {"word -65537", Obj().pos(4).push(-1).pushu(0xffff).op(RT_MUL).push(-2).op(RT_ADD).emit16r(),
       "t.s:4:1: error: value underflow."},
      {"a later constant is judged by its final value",
       Obj().ref("c").emit16().rec(RT_CONSTANT_32, 0x1170, 0x0001, "c"), "t.s: error: value overflow."},
      {"the distance of two labels holds no address",
       Obj().label("a").reserve(0x8000).ref("b").ref("a").op(RT_SUB).push(2).op(RT_MUL).emit16()
           .label("b"), "t.s: error: value overflow."},
      {"word -1", Obj().push(-1).emit16(), "ff ff"},
      {"relocatable word is written as a word", Obj().label("l").ref("l").emit16r(), "00 00"},
      {"unsigned push of 0xffff", Obj().pushu(0xffff).emit16(), "ff ff"},
  });
}

// A value that holds an address (a label, the position, a label times a
// number) keeps writing its low 16 bits beyond 64 KiB; a plain number there
// is checked.
TEST(Interp, AddressesBeyond64KiBWrap) {
  TempDir dir;
  Obj body = Obj().reserve(0xffff).reserve(2).label("l").ref("l").emit16r().here(1).emit16()
                 .ref("l").push(16).op(RT_MUL).emit16();
  dir.write("t.obj", module("t.s", body));
  LinkResult r = dir.link({"-align", "1", "t.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.image.size(), 0x10001u + 6);
  EXPECT_EQ(hex(std::vector<uint8_t>(r.image.end() - 6, r.image.end())), "01 00 04 00 10 00");
  dir.write("t.obj", module("t.s", Obj().reserve(0xffff).reserve(2).label("l").pos(2).ref("l").push(0)
                                       .op(RT_SUB).push(0).op(RT_ADD).rec(RT_CONSTANT_32, 1, 1, "n")
                                       .ref("n").emit16()));
  r = dir.link({"-align", "1", "t.obj"});
  EXPECT_EQ(r.err, "t.s:2:1: error: value overflow.\n");
}

// The 32-bit records: a value and a constant beyond 16 bits, and a 32-bit
// field, shown by the bytes they make.
TEST(Interp, Records32) {
  run_cases({
      {"push value 32", Obj().rec(RT_PUSH_VALUE_32, 0x1234, 0x5678).rec(RT_EMIT_32BIT), "34 12 78 56"},
      {"push value 32 of -40000 is no 25536", Obj().rec(RT_PUSH_VALUE_32, 0x63c0, 0xffff).push(256)
                                                 .op(RT_DIV).emit8(), "64"},
      {"constant 32", Obj().rec(RT_CONSTANT_32, 0x1170, 0x0001, "big").ref("big").rec(RT_EMIT_32BIT),
       "70 11 01 00"},
      {"constant 32 of 40000 divides as 40000", Obj().ref("k").push(256).op(RT_DIV).emit8()
                                                   .rec(RT_CONSTANT_32, 0x9c40, 0, "k"), "9c"},
      {"each constant 32 keeps its own high half",
       Obj().rec(RT_CONSTANT_32, 1, 2, "a").ref("a").rec(RT_EMIT_32BIT).rec(RT_CONSTANT_32, 3, 4, "b")
           .ref("b").rec(RT_EMIT_32BIT).rec(RT_CONSTANT, 5, 6, "c").ref("c").rec(RT_EMIT_32BIT),
       "01 00 02 00 03 00 04 00 05 00 00 00"},
      {"emit 32bit of -1 and of a label", Obj().push(-1).rec(RT_EMIT_32BIT).label("l").ref("l")
                                              .rec(RT_EMIT_32BIT), "ff ff ff ff 04 00 00 00"},
      {"emit 32bit counts four bytes", Obj().push(0).rec(RT_EMIT_32BIT).here().emit8(), "00 00 00 00 04"},
      {"emit 32bit in bss", Obj().bss().pos(2).push(0).rec(RT_EMIT_32BIT), "t.s:2:1: error: invalid bss content."},
      {"emit 32bit of an empty stack", Obj().pos(3).rec(RT_EMIT_32BIT),
       "t.s:3:1: error: expression stack underflow. [POP]"},
  });
}

// The listing shows the four bytes of a 32-bit field at their line; the map
// and the symbol file a 32-bit constant whole.
TEST(Interp, Records32InListingAndMap) {
  TempDir dir;
  std::ofstream(dir.file("t.s")) << "dd 0x12345678\nbig equ 70000\n";
  dir.write("t.obj", module("t.s", Obj().pos(1).rec(RT_PUSH_VALUE_32, 0x5678, 0x1234).rec(RT_EMIT_32BIT)
                                        .pos(2).rec(RT_CONSTANT_32, 0x1170, 1, "big")));
  LinkResult r = dir.link({"-align", "1", "-lst", "t.lst", "-map", "t.map", "-sym", "t.sym", "t.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("t.lst"), "0000  78 56 34 12              t.s:1  dd 0x12345678\n");
  EXPECT_NE(dir.read("t.map").find("$11170 big [LOCAL CONST t.s]"), std::string::npos);
  EXPECT_NE(dir.read("t.sym").find("$11170 big [LOCAL CONST t.s]\n"), std::string::npos);
}

// A short jump's displacement: its own record, signed, checked at its line.
Obj short_to(std::string_view target) {
  return Obj().ref(target).here(1).op(RT_SUB).op(RT_EMIT_8BIT_RELATIVE);
}

// How short jumps were written before they had a record of their own:
// d + ((d + 128) SHR 8) * 256 under EMIT 8BIT.
Obj old_short_to(std::string_view target) {
  return Obj().ref(target).here(1).op(RT_SUB).ref(target).here(1).op(RT_SUB).push(128).op(RT_ADD)
      .push(8).op(RT_SHR).push(256).op(RT_MUL).op(RT_ADD).emit8();
}

TEST(Interp, ShortJumps) {
  Obj fill;
  for (int i = 0; i < 125; i++) fill.db({0x90});
  run_cases({
      {"127", Obj().push(127).op(RT_EMIT_8BIT_RELATIVE), "7f"},
      {"-128", Obj().push(-128).op(RT_EMIT_8BIT_RELATIVE), "80"},
      {"128", Obj().pos(5, 3).push(128).op(RT_EMIT_8BIT_RELATIVE),
       "t.s:5:3: error: short jump out of range: 128"},
      {"-129", Obj().pos(6).push(-129).op(RT_EMIT_8BIT_RELATIVE),
       "t.s:6:1: error: short jump out of range: -129"},
      {"255 is no byte of a jump", Obj().push(255).op(RT_EMIT_8BIT_RELATIVE),
       "t.s: error: short jump out of range: 255"},
      {"forward to a later label", Obj().db({0x74}).append(short_to("t")).db({0x90}).label("t"),
       "74 01 90"},
      {"back to itself", Obj().label("b").db({0xeb}).append(short_to("b")), "eb fe"},
      {"old stream: back to itself", Obj().label("b").db({0xeb}).append(old_short_to("b")), "eb fe"},
      {"old stream: forward", Obj().db({0x74}).append(old_short_to("t")).db({0x90}).label("t"),
       "74 01 90"},
      {"the real distance, from the end of the field",
       Obj().label("b").db({0x90, 0x90}).append(fill).pos(9, 2).db({0xe2}).append(short_to("b")),
       "t.s:9:2: error: short jump out of range: -129"},
  });
}

// CHECK RANGE leaves the value for the records after it and stops the
// output pass with the field's message and the value itself.
Obj check(int lo, int hi, std::string_view data) { return Obj().rec(RT_CHECK_RANGE, lo, hi, data); }

TEST(Interp, CheckRange) {
  using namespace std::string_view_literals;
  const auto disp = "\x01"sv, bit = "\x02"sv, mode = "\x03"sv, port = "\x04"sv, rst = "\x05\x08"sv;
  run_cases({
      {"both ends pass, the value stays", Obj().push(-128).append(check(-128, 127, disp)).emit8()
                                              .push(127).append(check(-128, 127, disp)).emit8(), "80 7f"},
      {"above", Obj().pos(3, 9).push(128).append(check(-128, 127, disp)).emit8(),
       "t.s:3:9: error: index displacement out of range: 128"},
      {"below", Obj().pos(3).push(-129).append(check(-128, 127, disp)).emit8(),
       "t.s:3:1: error: index displacement out of range: -129"},
      {"the value written, not the byte made of it",
       Obj().push(8).append(check(0, 7, bit)).push(8).op(RT_MUL).push(0x46).op(RT_ADD).emit8(),
       "t.s: error: bit number out of range: 8"},
      {"an opcode made of the value",
       Obj().push(7).append(check(0, 7, bit)).push(8).op(RT_MUL).push(0x46).op(RT_ADD).emit8(), "7e"},
      {"interrupt mode", Obj().push(3).append(check(0, 2, mode)).emit8(),
       "t.s: error: interrupt mode out of range: 3"},
      {"port", Obj().push(256).append(check(0, 255, port)).emit8(), "t.s: error: port number out of range: 256"},
      {"a step: every multiple passes", Obj().push(0).append(check(0, 0x38, rst)).emit8().push(0x38)
                                            .append(check(0, 0x38, rst)).emit8(), "00 38"},
      {"a step: off it", Obj().push(9).append(check(0, 0x38, rst)).emit8(),
       "t.s: error: invalid restart address: 9"},
      {"a step: past the end", Obj().push(0x40).append(check(0, 0x38, rst)).emit8(),
       "t.s: error: invalid restart address: 64"},
      {"a step from a negative start", Obj().push(-3).append(check(-6, 6, "\x00\x03"sv)).emit8()
                                           .push(-2).append(check(-6, 6, "\x00\x03"sv)).emit8(),
       "t.s: error: value out of range: -2"},
      {"no data: any value message", Obj().push(-1).append(check(0, 3, {})).emit8(),
       "t.s: error: value out of range: -1"},
      {"a value far outside 16 bits", Obj().push(1).push(20).op(RT_SHL).append(check(-32768, 32767, port)),
       "t.s: error: port number out of range: 1048576"},
      {"a later name is judged by its final value",
       Obj().ref("d").append(check(-128, 127, disp)).emit8().constant("d", 127), "7f"},
      {"unknown message", Obj().pos(2).push(0).append(check(0, 0, "\x09"sv)).emit8(),
       "t.s:2:1: error: invalid range check: 9"},
      {"nothing to check", Obj().pos(2).append(check(0, 0, disp)),
       "t.s:2:1: error: expression stack underflow. [CHECK RANGE]"},
  });
}

TEST(Interp, Operators) {
  run_cases({
      {"sub", Obj().push(5).push(7).op(RT_SUB).emit16(), "fe ff"},
      {"mul wraps", Obj().pushu(0x8000).pushu(0x8000).op(RT_MUL).push(0).op(RT_ADD).push(16)
                        .op(RT_SHR).emit16(), "00 40"},
      {"div truncates towards zero", Obj().push(-7).push(2).op(RT_DIV).emit8(), "fd"},
      {"mod takes the sign of a", Obj().push(-7).push(2).op(RT_MOD).emit8(), "ff"},
      {"shl by 33 shifts by 1", Obj().push(3).push(33).op(RT_SHL).emit8(), "06"},
      {"shl of a negative value", Obj().push(-1).push(4).op(RT_SHL).emit16(), "f0 ff"},
      {"shr copies the sign", Obj().push(-8).push(1).op(RT_SHR).emit8(), "fc"},
      {"not", Obj().push(0).op(RT_NOT).emit8().push(5).op(RT_NOT).emit8(), "01 00"},
      {"and or xor", Obj().push(0x0c).push(0x0a).op(RT_AND).emit8().push(0x0c).push(0x0a).op(RT_OR)
                         .emit8().push(0x0c).push(0x0a).op(RT_XOR).emit8(), "08 0e 06"},
      // (1 << 31) / -1 and % -1: the one quotient that does not fit.
      {"smallest value divided by -1", Obj().push(1).push(31).op(RT_SHL).push(-1).op(RT_DIV)
                                           .push(24).op(RT_SHR).emit8(), "80"},
      {"smallest value mod -1", Obj().push(1).push(31).op(RT_SHL).push(-1).op(RT_MOD).emit8(), "00"},
      {"sum that overflows wraps", Obj().push(1).push(31).op(RT_SHL).push(-1).op(RT_ADD).push(24)
                                       .op(RT_SHR).emit8(), "7f"},
      {"division by zero in the output pass", Obj().pos(4, 2).push(1).push(0).op(RT_DIV).emit8(),
       "t.s:4:2: error: division by zero."},
      {"mod by zero in the output pass", Obj().pos(4).push(1).push(0).op(RT_MOD).emit8(),
       "t.s:4:1: error: division by zero."},
      {"divisor that is a later label reads 0 at first",
       Obj().push(8).ref("four").op(RT_DIV).emit8().db({0, 0, 0}).label("four"), "02 00 00 00"},
      {"expr reset empties the stack", Obj().push(1).push(2).op(RT_EXPR_RESET).emit8(),
       "t.s: error: expression stack underflow. [POP]"},
  });
}

TEST(Interp, Comparisons) {
  auto cmp = [](int a, int b, int type) { return Obj().push(a).push(b).op(type).emit8(); };
  run_cases({
      {"eq ne", cmp(3, 3, RT_EQ).append(cmp(3, 4, RT_EQ)).append(cmp(3, 4, RT_NE)).append(cmp(4, 4, RT_NE)),
       "01 00 01 00"},
      {"lt le", cmp(2, 3, RT_LT).append(cmp(3, 3, RT_LT)).append(cmp(3, 3, RT_LE)).append(cmp(4, 3, RT_LE)),
       "01 00 01 00"},
      {"gt ge", cmp(3, 2, RT_GT).append(cmp(3, 3, RT_GT)).append(cmp(3, 3, RT_GE)).append(cmp(2, 3, RT_GE)),
       "01 00 01 00"},
      {"signed", cmp(-1, 0, RT_LT).append(Obj().pushu(0xffff).push(-1).op(RT_GT).emit8()), "01 01"},
      {"a comparison of labels", Obj().label("a").db({9}).label("b").ref("b").ref("a").op(RT_GT).emit8(),
       "09 01"},
      {"one operand only", Obj().pos(2).push(1).op(RT_GE),
       "t.s:2:1: error: expression stack underflow. [POP]"},
  });
}

// The records of 16-bit values without sign: each operand is cut to its low
// 16 bits, so that -1 is 0xFFFF (also a value pushed as 32 bits).
TEST(Interp, WordOperators) {
  auto word = [](int a, int b, int type) { return Obj().push(a).push(b).op(type).emit16(); };
  Obj wide = Obj().rec(RT_PUSH_VALUE_32, 0xffff, 1);  // 0x1FFFF
  run_cases({
      {"udiv", word(-1, 2, RT_UDIV).append(word(7, 2, RT_UDIV)).append(wide).push(2).op(RT_UDIV).emit16(),
       "ff 7f 03 00 ff 7f"},
      {"umod", word(-1, 7, RT_UMOD).append(word(-2, -1, RT_UMOD)), "01 00 fe ff"},
      {"ushr shifts in zeros by the low 5 bits", word(-1, 1, RT_USHR).append(word(-0x8000, 15, RT_USHR))
                                                      .append(word(-0x8000, 33, RT_USHR)), "ff 7f 01 00 00 40"},
      {"udiv by zero in the output pass", Obj().pos(3).push(1).pushu(0).op(RT_UDIV).emit16(),
       "t.s:3:1: error: division by zero."},
      {"umod by 0x10000 divides by zero", Obj().pos(3).push(1).append(wide).push(-1).op(RT_SUB).op(RT_UMOD).emit16(),
       "t.s:3:1: error: division by zero."},
      {"udiv divisor that is a later label reads 0 at first",
       Obj().push(8).ref("four").op(RT_UDIV).emit8().db({0, 0, 0}).label("four"), "02 00 00 00"},
      {"ueq une", word(-1, 0xffff, RT_UEQ).append(word(1, 2, RT_UEQ)).append(word(1, 2, RT_UNE))
                      .append(word(-1, 0xffff, RT_UNE)), "ff ff 00 00 ff ff 00 00"},
      {"ult ule", word(1, -1, RT_ULT).append(word(-1, 1, RT_ULT)).append(word(3, 3, RT_ULE))
                      .append(word(4, 3, RT_ULE)), "ff ff 00 00 ff ff 00 00"},
      {"ugt uge", word(-1, 1, RT_UGT).append(word(3, 3, RT_UGT)).append(word(3, 3, RT_UGE))
                      .append(word(1, -1, RT_UGE)), "ff ff 00 00 ff ff 00 00"},
      {"word cuts a value the 16-bit emit refuses", Obj().append(wide).op(RT_WORD).emit16().push(-1)
                                                         .op(RT_WORD).push(0).op(RT_GT).emit8(), "ff ff 01"},
      {"a word count repeats", Obj().append(wide).push(4).op(RT_ADD).op(RT_WORD).repeat().db({7})
                                    .end_repeat(), "07 07 07"},
      {"word keeps an address relocatable", Obj().label("a").ref("a").op(RT_WORD).emit16r(), "00 00"},
      {"emit 8bit low takes the low byte of anything", Obj().rec(RT_PUSH_VALUE_32, 0x1234, 0x7fff)
                                                           .op(RT_EMIT_8BIT_LOW).push(-1)
                                                           .op(RT_EMIT_8BIT_LOW).pushu(0xff80)
                                                           .op(RT_EMIT_8BIT_LOW), "34 ff 80"},
      {"phase: labels and the position count from its address, the bytes stay",
       Obj().db({1}).push(0x200).op(RT_PHASE).label("a").here().emit16().ref("a").emit16().op(RT_DEPHASE)
           .label("b").here().emit16().ref("b").emit16(), "01 00 02 00 02 05 00 05 00"},
      {"phase to a later label", Obj().ref("c").op(RT_PHASE).label("x").ref("x").emit16().here(1).emit16()
                                     .op(RT_DEPHASE).label("c"), "04 00 07 00"},
      {"phase counts only in its own section", Obj().push(0x100).op(RT_PHASE).data().label("d").ref("d").emit16()
                                                   .text().ref("d").emit16(), "02 00 02 00"},
      {"phase while phased", Obj().pos(2).push(0).op(RT_PHASE).pos(3).push(0).op(RT_PHASE),
       "t.s:3:1: error: PHASE while phased"},
      {"dephase without phase", Obj().pos(4).op(RT_DEPHASE), "t.s:4:1: error: DEPHASE without PHASE"},
  });
}

// EMIT 8BIT LOW warns when the high 8 of the low 16 bits are neither all 0
// nor all 1, once, and goes on.
TEST(Interp, EmitLowWarns) {
  TempDir dir;
  dir.write("t.obj", module("t.s", Obj().pos(2, 5).push(300).op(RT_EMIT_8BIT_LOW).pos(3).push(-2)
                                        .op(RT_EMIT_8BIT_LOW).data().pos(4).pushu(0x1ff)
                                        .op(RT_EMIT_8BIT_LOW)));
  LinkResult r = dir.link({"-align", "1", "t.obj"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.image), "2c fe ff");
  EXPECT_EQ(r.err, "t.s:2:5: warning: value does not fit in 8 bits: 300\n"
                   "t.s:4:1: warning: value does not fit in 8 bits: 511\n");
}

// IF, ELSE and END IF: the linker takes a branch in every run.
TEST(Interp, Conditions) {
  auto if_ = [](int v) { return Obj().push(v).op(RT_IF); };
  run_cases({
      {"true takes the first branch", if_(1).db({1}).op(RT_ELSE).db({2}).op(RT_END_IF).db({3}), "01 03"},
      {"false takes the second", if_(0).db({1}).op(RT_ELSE).db({2}).op(RT_END_IF).db({3}), "02 03"},
      {"false without else skips", if_(0).db({1}).op(RT_END_IF).db({3}), "03"},
      {"any value but 0 is true", if_(-5).db({1}).op(RT_END_IF), "01"},
      {"a skipped branch skips nested blocks whole",
       if_(0).append(if_(1)).db({1}).op(RT_ELSE).db({2}).op(RT_END_IF).op(RT_ELSE).db({3}).op(RT_END_IF),
       "03"},
      {"an elif chain nests in the else",
       if_(0).db({1}).op(RT_ELSE).append(if_(0)).db({2}).op(RT_ELSE).append(if_(1)).db({3}).op(RT_ELSE)
           .db({4}).op(RT_END_IF).op(RT_END_IF).op(RT_END_IF).db({5}),
       "03 05"},
      {"a repeat inside a branch", if_(1).push(3).repeat().db({7}).end_repeat().op(RT_END_IF), "07 07 07"},
      {"the branch taken moves later labels",
       Obj().ref("end").push(2).op(RT_GT).op(RT_IF).db({7}).op(RT_END_IF).db({1, 2, 3}).label("end")
           .ref("end").emit8(),
       "07 01 02 03 04"},
      {"positions of a skipped branch still count for messages",
       if_(0).pos(5, 3).db({1}).op(RT_END_IF).push(300).emit8(), "t.s:5:3: error: byte value overflow: 300"},
      {"END IF and ELSE of no open block", Obj().op(RT_END_IF).db({1}).op(RT_ELSE).db({2}), "01"},
  });
}

// ERROR stops the output pass with its text at its line, and only there:
// a branch left by a value that settles later writes no message.
TEST(Interp, ErrorLine) {
  run_cases({
      {"its text at its line", Obj().db({1}).pos(4, 3).rec(RT_ERROR, 0, 0, "too big"),
       "t.s:4:3: error: too big"},
      {"not taken", Obj().push(0).op(RT_IF).rec(RT_ERROR, 0, 0, "no").op(RT_END_IF).db({1}), "01"},
      {"taken only in early runs",
       Obj().ref("end").push(0).op(RT_EQ).op(RT_IF).rec(RT_ERROR, 0, 0, "early").op(RT_END_IF).db({1})
           .label("end"),
       "01"},
      {"a text cut at a zero byte", Obj().rec(RT_ERROR, 0, 0, std::string_view("ab\0cd", 5)),
       "t.s: error: ab"},
      {"an empty text", Obj().pos(2).rec(RT_ERROR), "t.s:2:1: error: "},
  });
}

TEST(Interp, PositionsLabelsAndConstants) {
  run_cases({
      {"current position with offset", Obj().db({1, 2}).here(-2).emit8().here(3).emit8(), "01 02 00 06"},
      {"constant 0xffff is -1", Obj().constant("c", 0xffff).ref("c").emit16(), "ff ff"},
      {"reserve writes zero bytes", Obj().db({1}).reserve(4).db({2}), "01 00 00 00 00 02"},
      {"_etext reads __text_end__", Obj().db({1, 2, 3}).ref("_etext").emit8(), "01 02 03 04"},
      {"_edata and _ebss after other names read their section ends",
       Obj().label("a").ref("a").emit8().ref("_edata").emit8().ref("_ebss").emit8(), "00 03 03"},
      {"set const defines from the stack", Obj().push(40).push(2).op(RT_ADD).rec(RT_SET_CONST, 0, 0, "k")
                                               .ref("k").emit8(), "2a"},
      {"undefined name in the output pass", Obj().pos(9, 3).ref("nowhere").emit16(),
       "t.s:9:3: error: constant not found: nowhere"},
      {"name with a zero byte is cut there",
       Obj().label(std::string_view("ab\0cd", 5)).ref("ab").emit8(), "00"},
  });
}

TEST(Interp, StackLimitsAndRecordTypes) {
  Obj full, over;
  for (int i = 0; i < 128; i++) full.push(i);
  full.emit8();
  for (int i = 0; i < 129; i++) over.push(i);
  run_cases({
      {"128 values fit", full, "7f"},
      {"the 129th push fails", Obj().pos(1).append(over), "t.s:1:1: error: expression stack overflow. [PUSH]"},
      {"pop of an empty stack", Obj().pos(2, 5).emit16(), "t.s:2:5: error: expression stack underflow. [POP]"},
      {"unknown type", Obj().rec(0x99), "t.s: error: NOT IMPLEMENTED RECORD TYPE: 0x99 (153)"},
      {"location without a column", Obj().pos(7, 0).rec(0x0f), "t.s:7: error: NOT IMPLEMENTED RECORD TYPE: 0xF (15)"},
      {"a position with data keeps its column", Obj().rec(RT_POSITION, 4, 6, "xy").rec(0x99),
       "t.s:4:6: error: NOT IMPLEMENTED RECORD TYPE: 0x99 (153)"},
      {"a source file record names the file of the positions after it",
       Obj().rec(RT_SOURCE_FILE, 0, 0, "inc/a.inc").pos(3, 2).push(256).emit8(),
       "inc/a.inc:3:2: error: byte value overflow: 256"},
      {"a macro calls record adds its text to the messages, an empty one ends it",
       Obj().rec(RT_MACRO_CALLS, 0, 0, " [in macro M called at t.s:9:1]").pos(2, 3).push(300).emit8(),
       "t.s:2:3: error: byte value overflow: 300 [in macro M called at t.s:9:1]"},
      {"an empty macro calls record",
       Obj().rec(RT_MACRO_CALLS, 0, 0, " [in macro M]").rec(RT_MACRO_CALLS).pos(4, 1).push(300).emit8(),
       "t.s:4:1: error: byte value overflow: 300"},
      {"also in a skipped repeat body",
       Obj().push(0).repeat().rec(RT_SOURCE_FILE, 0, 0, "b.inc").pos(4, 1).end_repeat().push(-300).emit8(),
       "b.inc:4:1: error: byte value overflow: -300"},
  });
}

TEST(Interp, SegmentOfAFarAddress) {
  auto seg = [](std::string_view name) { return Obj().rec(RT_PUSH_CONST_SEGMENT, 0, 0, name); };
  run_cases({
      {"a constant defined later gives its value", seg("s").emit16r().constant("s", 0x1234), "34 12"},
      {"a constant in an expression", Obj().constant("s", 0x10).append(seg("s")).push(3).op(RT_ADD).emit16(),
       "13 00"},
      {"a label stops at its line", Obj().pos(4, 2).append(seg("lbl")).emit16r().label("lbl"),
       "t.s:4:2: error: segment of a label is not supported: lbl"},
      {"a label defined before stops too", Obj().label("lbl").pos(5, 1).append(seg("lbl")).emit16r(),
       "t.s:5:1: error: segment of a label is not supported: lbl"},
      {"an undefined name", Obj().pos(1, 9).append(seg("nowhere")).emit16(),
       "t.s:1:9: error: constant not found: nowhere"},
  });
}

TEST(Interp, SectionsAndBss) {
  run_cases({
      {"data follows text", Obj().data().db({2}).text().db({1}), "01 02"},
      {"bss reservation moves bss labels only",
       Obj().bss().reserve(4).label("b").text().ref("b").emit8().ref("__bss_size__").emit8(), "06 04"},
      {"data in bss", Obj().pos(5, 1).bss().db({1}), "t.s:5:1: error: invalid bss content."},
      {"emit in bss", Obj().bss().pos(6, 2).push(1).emit8(), "t.s:6:2: error: invalid bss content."},
  });
}

// Text and data are written by the time the bss target finds bad content.
TEST(Interp, BssErrorComesAfterTextAndData) {
  TempDir dir;
  dir.write("t.obj", module("t.s", Obj().db({1, 2}).data().db({3}).bss().db({4})));
  LinkResult r = dir.link({"-align", "1", "t.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "t.s: error: invalid bss content.\n");
  EXPECT_FALSE(r.has_image);
}

// Data bytes of every module, repeated, reserved and pointing forward, are
// the same whether the data target reads the modules itself (a map asks for
// each module's ranges) or takes over what the text target met.
TEST(Interp, DataTargetWritesWhatItReads) {
  TempDir dir;
  Obj two = module("a.s", Obj().db({1}).ref("d2").emit8().data().db({0xaa}).push(2).repeat()
                              .db({0xbb}).end_repeat().reserve(3).global("d1").label("d1").text().db({2}));
  two.append(module("b.s", Obj().data().global("d2").label("d2").ref("d1").emit8().here().emit8()
                              .text().db({3})));
  dir.write("t.obj", two);
  for (const char* start : {"0", "0x20"}) {
    SCOPED_TRACE(start);
    std::vector<std::string> args = {"-align", "1", "t.obj"};
    if (std::string(start) != "0") args.insert(args.end(), {"-data", start});
    LinkResult plain = dir.link(args);
    EXPECT_EQ(plain.status, 0) << plain.err;
    args.insert(args.end(), {"-map", "t.map"});
    LinkResult mapped = dir.link(args);
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(hex(plain.image), hex(mapped.image));
    if (std::string(start) == "0") {
      EXPECT_EQ(hex(plain.image), "01 0a 02 03 aa bb bb 00 00 00 0a 0b");
    }
  }
}

// The section starts every module reading in text and with an empty stack.
TEST(Interp, EachModuleStartsInTextWithEmptyStack) {
  TempDir dir;
  Obj two = module("a.s", Obj().db({1}).data().db({2}).push(5).ref("b").emit8());
  two.append(module("b.s", Obj().global("b").label("b").db({3}).emit8()));
  dir.write("t.obj", two);
  LinkResult r = dir.link({"-align", "1", "t.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "b.s: error: expression stack underflow. [POP]\n");
}

// A 32 KiB reservation or more moves forward.
TEST(Interp, LargeReservationMovesForward) {
  TempDir dir;
  dir.write("t.obj", module("t.s", Obj().bss().reserve(0x9000).label("after").text()
                                        .ref("after").emit16()));
  LinkResult r = dir.link({"-align", "1", "t.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.image), "02 90");
}

// Hostile counts end with an error within moments, not after minutes.
TEST(Interp, Bounds) {
  struct Bound {
    const char* what;
    Obj body;
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {"nested repeats of 65535 with a body that writes nothing",
       Obj().pos(1).pushu(0xffff).repeat().pushu(0xffff).repeat().label("x").end_repeat().end_repeat(),
       {}, "t.s:1:1: error: too many records to interpret, repeat counts too large."},
      {"repeated reservation beyond the image limit",
       Obj().pushu(0xffff).repeat().reserve(0xffff).end_repeat(), {},
       "error: image too large, limit is 16 MiB."},
      {"data start far away", Obj().db({1}).data().db({2}), {"-data", "0x7fffffff"},
       "error: image too large, limit is 16 MiB."},
  };
  // An ORG looks ahead to the next one: repeated, each look counts.
  Obj tail;
  for (int i = 0; i < 20000; i++) tail.db({});
  Obj orgs = Obj().pos(1).db({1}).pushu(0xffff).repeat().push(1).op(RT_ORG).end_repeat().append(tail);
  {
    TempDir dir;
    dir.write("t.obj", module("t.s", orgs));
    LinkResult r = dir.link({"t.obj"});
    EXPECT_EQ(r.err, "t.s:1:1: error: too many records to interpret, repeat counts too large.\n");
  }
  Obj deep;
  for (int i = 0; i < 65; i++) deep.push(1).repeat();
  for (const Bound& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("t.obj", module("t.s", c.body));
    std::vector<std::string> args = c.args;
    args.push_back("t.obj");
    LinkResult r = dir.link(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.err) + "\n");
  }
  TempDir dir;
  dir.write("t.obj", module("t.s", Obj().pos(2).append(deep)));
  LinkResult r = dir.link({"t.obj"});
  EXPECT_EQ(r.err, "t.s:2:1: error: repeat nesting too deep.\n");
}

// ORG and PUSH SECTION START, in one module and across modules: the first
// module's first ORG of a section is its start, a later module's ORG moves
// on from where the one before ended, a reservation region ends with its
// module, and $$ is the same in every module.
Obj org(int at) { return Obj().pushu(at).op(RT_ORG); }

TEST(Interp, Org) {
  run_cases({
      {"start, then a gap", Obj().append(org(0x100)).db({1}).append(org(0x103)).here().emit16(),
       "01 00 00 03 01"},
      {"below the position", Obj().append(org(0x10)).db({1, 2}).pos(4, 2).append(org(0x11)).db({3}),
       "t.s:4:2: error: origin below the current position: 0x0011"},
      {"a region below writes nothing and its labels hold",
       Obj().append(org(0x10)).db({1}).append(org(0)).label("v").reserve(5).append(org(0x11))
           .ref("v").push(1).op(RT_ADD).emit8(), "01 01"},
      {"a region's reservations count in no size: data follows the code",
       Obj().append(org(0x10)).db({1}).append(org(0x8000)).reserve(0x100).data().db({2})
           .rec(RT_PUSH_SECTION_START).emit8(), "01 02 11"},
      {"$$ without org is the placed start", Obj().db({9}).data().rec(RT_PUSH_SECTION_START).emit8(), "09 01"},
      {"an address from a label, settled", Obj().append(org(0x10)).db({1}).ref("l").op(RT_ORG).label("m")
           .ref("m").emit8().constant("l", 0x14), "01 00 00 00 14"},
      {"above 16 bits as an unsigned value", Obj().push(-1).op(RT_ORG).here().emit16(), "ff ff"},
      {"an address that moves on every run never settles",
       Obj().append(org(0x10)).db({1}).ref("l").push(1).op(RT_ADD).op(RT_ORG).label("l"),
       "error: fail to process files, labels keep changing."},
  });
}

TEST(Interp, OrgAcrossModules) {
  struct Case {
    const char* what;
    Obj first, second;
    std::vector<std::string> args;
    const char* expect;
  } cases[] = {
      {"the second module goes on after the first", Obj().append(org(0x100)).db({1}),
       Obj().rec(RT_PUSH_SECTION_START).emit16().here().emit16(), {}, "01 00 01 03 01"},
      {"an ORG of the second module is a gap", Obj().append(org(0x100)).db({1}),
       Obj().append(org(0x104)).db({2}), {"-fill", "0xee"}, "01 ee ee ee 02"},
      {"a region at the first module's end ends with it",
       Obj().append(org(0x100)).db({1}).append(org(0x9000)).reserve(4),
       Obj().here().emit16(), {}, "01 01 01"},
      {"only the first module's ORG sets the start", Obj().db({1}), Obj().append(org(8)).here().emit8(), {},
       "01 00 00 00 00 00 00 00 08"},
      {"-text equal to the ORG", Obj().append(org(0x100)).db({1}), Obj().here().emit16(), {"-text", "256"},
       "01 01 01"},
      {"-text other than the ORG", Obj().pos(1).append(org(0x100)).db({1}), Obj(), {"-text", "0x80"},
       "t.s:1:1: error: origin differs from the section start: 0x0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The first module names a constant of the second, which keeps it.
    dir.write("t.obj", module("t.s", Obj().append(c.first).ref("u")));
    dir.write("u.obj", module("u.s", Obj().global("u").constant("u", 0).append(c.second)));
    std::vector<std::string> args = c.args;
    for (const char* a : {"-align", "1", "t.obj", "u.obj"}) args.push_back(a);
    LinkResult r = dir.link(args);
    std::string expect = c.expect;
    if (expect.find("error: ") != std::string::npos) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, expect + "\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(hex(r.image), expect);
    }
  }
}

}  // namespace
}  // namespace krel::test

namespace krel::test {
namespace {

// A module after VALUES 64 computes nasm's 64-bit values in its 32 bits and
// cuts a field as nasm does, with its warning: the image and all of stderr.
struct WideCase {
  const char* what;
  Obj body;
  const char* expect;  // image bytes, or the error line
  const char* warnings = "";
};

void run_wide(const std::vector<WideCase>& cases) {
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("t.obj", module("t.s", Obj().rec(RT_VALUES_64).append(c.body)));
    LinkResult r = dir.link({"-align", "1", "t.obj"});
    std::string expect = c.expect;
    if (expect.find("error: ") != std::string::npos) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.warnings + expect + "\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(hex(r.image), expect);
      EXPECT_EQ(r.err, c.warnings);
    }
  }
}

TEST(Interp, Values64) {
  using namespace std::string_view_literals;
  const auto byte = "\x06"sv;
  // 256 bytes of reservation, then the two bytes of their end's address.
  static const std::string after_256 = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "00 ";
    return s + "00 01";
  }();
  run_wide({
      {"udiv and umod read a negative value as 2^64 less it", Obj().push(-7).push(2).op(RT_UMOD_64).emit8()
                                                                   .push(7).push(2).op(RT_UDIV_64).emit8(), "01 03"},
      {"a quotient beyond 32 bits stops", Obj().pos(3, 2).push(-7).push(2).op(RT_UDIV_64).emit16(),
       "t.s:3:2: error: link-time value exceeds 32 bits: 9223372036854775804"},
      {"lshr brings zeros in; a count of 64 is 0", Obj().push(256).push(4).op(RT_LSHR_64).emit8()
                                                      .push(-1).push(64).op(RT_LSHR_64).emit8(), "10 ff"},
      {"lshr of a negative value leaves 32 bits", Obj().push(-16).push(2).op(RT_LSHR_64).emit8(),
       "t.s: error: link-time value exceeds 32 bits: 4611686018427387900"},
      {"shl takes the count mod 64", Obj().push(3).push(64).op(RT_SHL).emit8(), "03"},
      {"shl by 33 leaves 32 bits", Obj().push(3).push(33).op(RT_SHL).emit8(),
       "t.s: error: link-time value exceeds 32 bits: 25769803776"},
      {"shr copies the sign, count mod 64", Obj().push(-256).push(36).op(RT_SHR).emit8()
                                               .push(-256).push(68).op(RT_SHR).emit8(), "ff f0"},
      {"a sum beyond 32 bits stops", Obj().push(1).push(30).op(RT_SHL).push(1).push(30).op(RT_SHL).op(RT_ADD).emit8(),
       "t.s: error: link-time value exceeds 32 bits: 2147483648"},
      {"a divisor that is a later constant reads 0 at first",
       Obj().push(8).ref("four").op(RT_UDIV_64).emit8().constant("four", 4), "02"},
      {"division by zero in the output pass", Obj().pos(2).push(8).push(0).op(RT_UMOD_64).emit8(),
       "t.s:2:1: error: division by zero"},
      {"a byte out of bounds is cut with a warning", Obj().pos(2).push(300).emit8().push(-256).emit8(), "2c 00",
       "t.s:2:1: warning: byte data exceeds bounds\n"},
      {"an address is cut with none", Obj().reserve(256).label("l").ref("l").emit8().ref("l").push(1).op(RT_ADD).emit8(),
       after_256.c_str()},
      {"a word out of bounds is cut with a warning", Obj().pos(3).pushu(0xffff).push(2).op(RT_ADD).emit16()
                                                        .push(-1).pushu(0xffff).op(RT_MUL).emit16(), "01 00 01 00",
       "t.s:3:1: warning: word data exceeds bounds\n"},
      {"a narrow byte (int, a port) is cut with one warning",
       Obj().push(256).append(check(-128, 255, byte)).emit8().push(-200).append(check(-128, 255, byte)).emit8(),
       "00 38", "t.s: warning: byte data exceeds bounds\nt.s: warning: byte data exceeds bounds\n"},
      {"nasm divides no address", Obj().label("l").ref("l").push(2).op(RT_UDIV_64).emit8(),
       "t.s: error: division operator may only be applied to scalar values"},
      {"nor shifts one", Obj().label("l").ref("l").push(1).op(RT_LSHR_64).emit8(),
       "t.s: error: shift operator may only be applied to scalar values"},
      {"nor masks one", Obj().label("l").ref("l").push(1).op(RT_AND).emit8(),
       "t.s: error: `&' operator may only be applied to scalar values"},
      {"nor orders an address and a number", Obj().label("l").ref("l").push(1).op(RT_LT).emit8(),
       "t.s: error: comparison operands differ by a non-scalar"},
      {"but the distance of two is a number", Obj().db({0}).label("a").db({0, 0}).label("b").ref("b").ref("a")
                                                 .op(RT_SUB).push(1).op(RT_LSHR_64).emit8().ref("a").ref("b").op(RT_LT).emit8(),
       "00 00 00 01 01"},
  });
}

}  // namespace
}  // namespace krel::test

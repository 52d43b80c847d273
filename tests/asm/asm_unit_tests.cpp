// Assembler behaviour that case tables cannot express: the command line,
// the object file's exact bytes, files that cannot be opened, hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "testutil.h"

namespace {

using namespace krel::test;

// Runs the assembler programs on small sources in temporary folders and compares exit status,
// messages and output files with literal expectations. Each test makes its own TempDir, writes its
// sources with spit, calls run with that folder and reads the results back with slurp, so tests
// share only the constants below and can run in any order. The program paths come from macros, of
// which the 8086 one is optional and only lengthens the list in the worked example. Expected texts
// and bytes are compared exactly, so a change to a message, a column or a record must be made here
// too.
const std::string ASM8080 = KREL_ASM8080;
const std::string ASM8085 = KREL_ASM8085;

const char* const HELP =
    "Krel Assembler for Quillix v1.1 R0\n"
    "Krel Software Development Kit for Quillix\n"
    "\n"
    "Usage: krelasm-CPU [ARGS] [SOURCE FILE]\n"
    "Arguments:\n"
    "-o [FILE]       : Output file (default: a.obj)\n"
    "-dump [FILE]    : Dump description of object file (default: NONE)\n"
    "-I [DIR]        : Folder searched for include and incbin files\n"
    "-D [NAME=VALUE] : Define a constant before the first line (default value: 1)\n"
    "-deps [FILE]    : Write the files read, in the make format (default: NONE)\n"
    "-O              : Shortest encodings (default: the fixed ones)\n"
    "-O0             : The fixed encodings\n"
    "-syntax [NAME]  : Language of the source (default: krel)\n"
    "-alocal         : Labels that begin with _ are local to the label before (-syntax classic)\n";

// The object file and dump of `msg: db "hi", 0`, for each assembler.
TEST(AsmObject, WorkedExampleBytes) {
  // Each program is paired with the type byte of its CPU record in hex, which is spliced into both
  // the expected bytes and the expected dump.
  std::vector<std::pair<std::string, std::string>> assemblers = {{ASM8080, "f0"}, {ASM8085, "f1"}};
#ifdef KREL_ASM8086
  assemblers.push_back({KREL_ASM8086, "f3"});
#endif
  for (const auto& [assembler, cpu] : assemblers) {
    // A fresh folder for each assembler, so that an a.obj left by the previous round cannot be
    // taken for this one's.
    TempDir dir("asm");
    spit(dir / "t.asm", "msg: db \"hi\", 0\n");
    Result r = run(dir.path, {assembler, "-dump", "t.dump", "t.asm"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each row is one record: type, length, two 16-bit fields, then data; the CPU record ends the
    // first row. The source's string and its 0 become two DATA records of lengths 2 and 1. With no
    // -o the object goes to a.obj.
    EXPECT_EQ(hex(slurp(dir / "a.obj")),
              "00 05 00 00 00 00 74 2e 61 73 6d " +
              cpu + " 00 00 00 00 00 "
              "10 00 00 00 00 00 "
              "01 00 01 00 01 00 "
              "30 03 00 00 00 00 6d 73 67 "
              "20 02 00 00 00 00 68 69 "
              "20 01 00 00 00 00 00 "
              "02 05 00 00 00 00 74 2e 61 73 6d");
    const char* names[] = {"Intel 8080", "Intel 8085", "Intel 8086"};
    // The index follows the order of names, so another CPU needs an entry there and a branch here.
    std::string name = names[cpu == "f0" ? 0 : cpu == "f1" ? 1 : 2];
    EXPECT_EQ(slurp(dir / "t.dump"),
              "$00: FILENAME: t.asm\n"
              "$" + cpu + ": CPU: " + name + " or Compatibles\n"
              "$10: SECTION: TEXT\n"
              "$01: POSITION: 1:1\n"
              "$30: LABEL: msg\n"
              "$20: DATA:\n"
              "  0x00: 68 69 \n"
              "$20: DATA:\n"
              "  0x00: 00 \n"
              "$02: END OF FILE: t.asm\n");
  }
}

TEST(AsmObject, PathAsTypedAndPositionFields) {
  TempDir dir("asm");
  std::filesystem::create_directories(dir / "src");
  std::string source(40000, '\n');
  source += "  nop\n";
  spit(dir / "src/t.asm", source);
  Result r = run(dir.path, {ASM8080, "-o", "x.obj", "src/t.asm"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string obj = slurp(dir / "x.obj");
  // The length 15 (head 6, path 9) is given because the literal starts with a zero byte, at which
  // a plain C string would end.
  EXPECT_EQ(obj.substr(0, 15), std::string("\x00\x09\x00\x00\x00\x00src/t.asm", 15));
  // Line 40001 keeps its low 16 bits (negative as a signed field); column 3.
  std::string position = obj.substr(15 + 6 + 6, 6);
  EXPECT_EQ(hex(position), "01 00 41 9c 03 00");
}

TEST(AsmObject, LongPathIsCutToItsLengthByte) {
  TempDir dir("asm");
  // 300 bytes of path: directories, since one file name may not be that long.
  std::string name;
  // Five folders of 49 letters and a slash make 250 characters; the file name then adds 46 letters
  // and ".asm" to reach 300.
  for (int i = 0; i < 5; ++i) name += std::string(49, static_cast<char>('a' + i)) + "/";
  std::filesystem::create_directories(dir / name);
  name += std::string(300 - name.size() - 4, 'f') + ".asm";
  ASSERT_EQ(name.size(), 300u);
  spit(dir / name, "nop\n");
  Result r = run(dir.path, {ASM8080, name});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string obj = slurp(dir / "a.obj");
  ASSERT_GE(obj.size(), 6u + 44u);
  // The length field is one byte, so 300 becomes 300 - 256 = 44, and only that many bytes of the
  // path may follow. Writing the whole path would make a reader take its remainder for records,
  // which the check for 0xf0 right behind the data rules out.
  EXPECT_EQ(static_cast<unsigned char>(obj[1]), 300 & 0xff);
  EXPECT_EQ(obj.substr(6, 44), name.substr(0, 44));
  EXPECT_EQ(static_cast<unsigned char>(obj[6 + 44]), 0xf0);  // the CPU record follows
}

// The source keeps to instructions that both CPUs share, so the two objects may differ in nothing
// but the CPU record's type.
TEST(AsmObject, SameSourceSameRecordsOnBothCpus) {
  TempDir dir("asm");
  spit(dir / "t.asm", "start: lxi h, msg\n mvi a, 'x'\n call start\n rst 3\nmsg: db \"ok\", 0\n dw $\n");
  ASSERT_EQ(run(dir.path, {ASM8080, "-o", "a.obj", "-dump", "a.dump", "t.asm"}).status, 0);
  ASSERT_EQ(run(dir.path, {ASM8085, "-o", "b.obj", "-dump", "b.dump", "t.asm"}).status, 0);
  std::string a = slurp(dir / "a.obj"), b = slurp(dir / "b.obj");
  ASSERT_EQ(a.size(), b.size());
  size_t cpu = 6 + 5;  // the CPU record follows FILENAME t.asm
  EXPECT_EQ(static_cast<unsigned char>(a[cpu]), 0xf0);
  EXPECT_EQ(static_cast<unsigned char>(b[cpu]), 0xf1);
  // Evening out this one byte lets the whole files be compared, so a difference anywhere else
  // still shows.
  b[cpu] = a[cpu];
  EXPECT_EQ(a, b);
  // A second run gives identical files.
  ASSERT_EQ(run(dir.path, {ASM8080, "-o", "c.obj", "-dump", "c.dump", "t.asm"}).status, 0);
  // The same input must give the same bytes, so nothing that varies between runs, such as a time,
  // may enter the object or the dump.
  EXPECT_EQ(slurp(dir / "c.obj"), a);
  EXPECT_EQ(slurp(dir / "c.dump"), slurp(dir / "a.dump"));
}

// One call of the assembler: args follow the program name, and out and err must match the two
// streams completely.
struct CommandCase {
  std::vector<std::string> args;
  int status;
  std::string out, err;
};

TEST(AsmDriver, CommandLine) {
  const CommandCase cases[] = {
      {{}, 1, HELP, ""},
      {{"-h"}, 1, HELP, ""},
      {{"t.asm", "-h"}, 1, HELP, ""},
      {{"-o", "out.obj"}, 1, HELP, ""},
      {{"a.asm", "b.asm", "-h"}, 1, "", "error: source file name already defined\n"},
      {{"-o", "x", "-o", "y", "t.asm"}, 1, "", "error: output name already defined\n"},
      {{"-dump", "x", "-dump", "y", "t.asm"}, 1, "", "error: dump name already defined\n"},
      {{"-deps", "x", "-deps", "y", "t.asm"}, 1, "", "error: deps name already defined\n"},
      {{"-deps", "no/such/dir/x.d", "t.asm"}, 1, "", "error: can't create file: no/such/dir/x.d\n"},
      {{"missing.asm"}, 1, "", "error: can't open file: missing.asm\n"},
      {{"-x"}, 1, "", "error: can't open file: -x\n"},
      {{"-o", "no/such/dir/x.obj", "t.asm"}, 1, "", "error: can't create file: no/such/dir/x.obj\n"},
      {{"-dump", "no/such/dir/x.dump", "t.asm"}, 1, "", "error: can't create file: no/such/dir/x.dump\n"},
      {{"t.asm", "-o"}, 0, "", ""},
      {{"t.asm", "-syntax"}, 0, "", ""},
      {{"-syntax", "nasm", "-h"}, 1, "", "error: syntax not supported: nasm\n"},
      {{"-h", "-syntax", "nasm"}, 1, HELP, ""},
  };
  for (const auto& c : cases) {
    TempDir dir("asm");
    spit(dir / "t.asm", "nop\n");
    std::vector<std::string> args = {ASM8080};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run(dir.path, args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
}

// Only the files of a folder, "." entries included: no temporary may stay.
std::vector<std::string> listing(const std::filesystem::path& dir) {
  // Directory order is unspecified, so the names are sorted before they are compared with a fixed
  // list.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AsmDriver, MissingSourceCreatesNoFile) {
  TempDir dir("asm");
  // Here -o takes "-dump" as its file name, which leaves missing.asm as the source.
  Result r = run(dir.path, {ASM8080, "-o", "-dump", "missing.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't open file: missing.asm\n");
  r = run(dir.path, {ASM8080, "-dump", "t.dump", "missing.asm"});
  EXPECT_EQ(r.status, 1);
  // The empty listing covers both runs: neither a file called "-dump" nor t.dump may exist, so the
  // source has to be opened before any output is created.
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{});
  // "-o" last: the object path stays a.obj.
  spit(dir / "t.asm", "nop\n");
  EXPECT_EQ(run(dir.path, {ASM8080, "t.asm", "-o"}).status, 0);
  EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"a.obj", "t.asm"}));
}

// A NUL byte ends the source for the scanner, and the reader stops there:
// an endless input such as /dev/zero assembles as an empty source, and what
// follows a NUL in a file is never read.
TEST(AsmDriver, NulEndsTheSource) {
  TempDir dir("asm");
  spit(dir / "empty.asm", "");
  ASSERT_EQ(run(dir.path, {ASM8080, "-o", "empty.obj", "-dump", "empty.dump", "empty.asm"}).status, 0);
  Result r = run(dir.path, {ASM8080, "-o", "zero.obj", "-dump", "zero.dump", "/dev/zero"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both names have nine characters: the same records, the same size.
  EXPECT_EQ(slurp(dir / "zero.obj").size(), slurp(dir / "empty.obj").size());
  // The line after the NUL would fail if it were read.
  static const char text[] = "nop\n\0mvi q, 1\n";
  spit(dir / "t.asm", std::string(text, sizeof text - 1));
  r = run(dir.path, {ASM8080, "-o", "t.obj", "t.asm"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A failing run leaves the outputs of an earlier run byte for byte, and a
// link to them keeps pointing at the file that got the new content.
TEST(AsmDriver, FailedRunKeepsTheOlderOutputs) {
  TempDir dir("asm");
  // The first line is valid and the second fails, so the error comes when part of the source has
  // already been accepted.
  spit(dir / "t.asm", "nop\nadd 5\n");
  spit(dir / "t.obj", "old object");
  spit(dir / "t.dump", "old dump");
  Result r = run(dir.path, {ASM8080, "-o", "t.obj", "-dump", "t.dump", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "t.asm:2:5 error: cpu register expected.\n");
  EXPECT_EQ(slurp(dir / "t.obj"), "old object");
  EXPECT_EQ(slurp(dir / "t.dump"), "old dump");
  EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"t.asm", "t.dump", "t.obj"}));

  // Success: the link stays a link, its file gets the object.
  spit(dir / "t.asm", "nop\n");
  std::filesystem::create_directory(dir / "sub");
  // The target does not exist yet and is relative to the link's own folder, so the run has to
  // create sub/real.obj through the link.
  std::filesystem::create_symlink("sub/real.obj", dir / "link.obj");
  // An unusual mode is set so that the check below can tell whether overwriting t.obj keeps the
  // permissions of the old file.
  std::filesystem::permissions(dir / "t.obj", std::filesystem::perms(0640));
  EXPECT_EQ(run(dir.path, {ASM8080, "-o", "link.obj", "t.asm"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.obj"));
  // The head of a FILENAME record whose data is the 5 characters of t.asm; the length 6 is passed
  // because of the zero bytes.
  EXPECT_EQ(slurp(dir / "sub/real.obj").substr(0, 6), std::string("\0\5\0\0\0\0", 6));
  EXPECT_EQ(run(dir.path, {ASM8080, "-o", "t.obj", "t.asm"}).status, 0);
  EXPECT_EQ(slurp(dir / "t.obj"), slurp(dir / "sub/real.obj"));
  EXPECT_EQ(std::filesystem::status(dir / "t.obj").permissions(), std::filesystem::perms(0640));
  // The folder of the link's target must be free of temporaries as well, not only the folder where
  // the assembler ran.
  EXPECT_EQ(listing(dir / "sub"), std::vector<std::string>{"real.obj"});
}

// Outputs that are no regular files are written directly; a write that fails
// is an error and no success.
TEST(AsmDriver, WriteFailure) {
  TempDir dir("asm");
  spit(dir / "t.asm", "nop\n");
  // On Linux every write to /dev/full fails for lack of space although opening it works, so this
  // reaches the write error and not the "can't create file" one.
  Result r = run(dir.path, {ASM8080, "-o", "/dev/full", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't write file: /dev/full\n");
  // The object goes to /dev/null, where writes succeed, so the failure can only come from the
  // dump.
  r = run(dir.path, {ASM8080, "-o", "/dev/null", "-dump", "/dev/full", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: can't write file: /dev/full\n");
  // A dump sent to /dev/stdout must arrive in the captured output, ahead of anything else.
  r = run(dir.path, {ASM8080, "-o", "/dev/null", "-dump", "/dev/stdout", "t.asm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 20), "$00: FILENAME: t.asm");
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"t.asm"});
}

// Hostile input never crashes: exit status 1 and exactly one error line.
TEST(AsmRobustness, GarbageGivesOneErrorLine) {
  // The fixed seed gives the same inputs on every run, so a failing "input N" can be repeated.
  std::mt19937 rng(12345);
  std::vector<std::string> inputs;
  for (int i = 0; i < 40; ++i) {
    // The length is 1 to 400, never 0, so setting s[0] below is valid.
    std::string s(static_cast<size_t>(rng() % 400 + 1), '\0');
    for (char& ch : s) ch = static_cast<char>(rng() % 256);
    s[0] = '!';  // make sure the input is refused
    inputs.push_back(s);
  }
  inputs.push_back(slurp(ASM8080).substr(0, 20000));     // a binary file as source
  inputs.push_back(std::string(300, 'n') + ":\n");       // a 300-character name
  inputs.push_back("db \"" + std::string(300, 's') + "\"\n");
  inputs.push_back("db '" + std::string(256, 'c') + "'\n");
  inputs.push_back("dw " + std::string(300, '1') + "\n");
  // Deep nesting of parentheses, and of minus signs in the next input, would exhaust the stack of
  // a parser that recurses without a limit; both must end in an ordinary error.
  inputs.push_back("dw " + std::string(100000, '(') + "1\n");
  inputs.push_back("dw " + std::string(100000, '-') + "1\n");
  // One expression of 50001 terms, long without being nested.
  inputs.push_back([] {
    std::string s = "dw 1";
    for (int i = 0; i < 50000; ++i) s += "+x";
    return s + "\n";
  }());
  // 20000 times prefixes before a single nop: each repeats just once, so the depth of the chain is
  // tested and not the amount of output.
  inputs.push_back([] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "times 1 ";
    return s + "nop\n";
  }());
  // 20000 different labels on one line.
  inputs.push_back([] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "l" + std::to_string(i) + ": ";
    return s + "nop\n";
  }());
  for (size_t i = 0; i < inputs.size(); ++i) {
    TempDir dir("asm");
    spit(dir / "t.asm", inputs[i]);
    Result r = run(dir.path, {ASM8080, "t.asm"});
    EXPECT_EQ(r.status, 1) << "input " << i;
    ASSERT_FALSE(r.err.empty()) << "input " << i;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << "input " << i;
    // One line, unless the message shows a newline Token.
    size_t lines = std::count(r.err.begin(), r.err.end(), '\n');
    EXPECT_LE(lines, 2u) << "input " << i << ": " << r.err;
  }
}

// The limit is tested from both sides: 255 characters pass and 256 fail. The column is that of the
// token's 256th character, so the quoted string gives 4 + 256 = 260 and the number 3 + 256 = 259.
TEST(AsmRobustness, LongTokens) {
  const struct {
    std::string source, err;
  } cases[] = {
      {std::string(255, 'n') + ":\n", ""},
      {std::string(256, 'n') + ":\n", "t.asm:1:256 error: token too long.\n"},
      {"db \"" + std::string(256, 's') + "\"\n", "t.asm:1:260 error: token too long.\n"},
      {"dw " + std::string(256, '1') + "\n", "t.asm:1:259 error: token too long.\n"},
  };
  for (const auto& c : cases) {
    TempDir dir("asm");
    spit(dir / "t.asm", c.source);
    Result r = run(dir.path, {ASM8080, "t.asm"});
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// A local label is joined to the label before it: 250 + 10 characters would make 260, so only
// ".loca" of the second name fits into 255. The line feed in the searched text proves that the
// name ends there.
TEST(AsmRobustness, LocalLabelJoinIsCutTo255) {
  TempDir dir("asm");
  spit(dir / "t.asm", std::string(250, 'a') + ":\n.local1234:\n");
  Result r = run(dir.path, {ASM8080, "-dump", "t.dump", "t.asm"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string joined = std::string(250, 'a') + ".loca";
  EXPECT_NE(slurp(dir / "t.dump").find("$30: LABEL: " + joined + "\n"), std::string::npos);
}

}  // namespace

// A chain of includes fills the source stack (32 files) and one more stops;
// a file without a final line feed still ends its last line.
TEST(AsmInclude, NestingLimitAndLastLine) {
  // Files f1 to f31 each include the next one, and f32 holds "db 7" without a line feed. Starting
  // at f2, ok.s and f2 to f32 are exactly 32 open files. Starting at f1, deep.s and f1 to f31
  // already fill the stack, so the include in f31 fails, at column 9 where its file name begins.
  TempDir dir("asm");
  for (int i = 1; i <= 32; ++i)
    spit(dir / ("f" + std::to_string(i) + ".inc"),
         i < 32 ? "include \"f" + std::to_string(i + 1) + ".inc\"\n" : std::string("db 7"));
  spit(dir / "ok.s", "include \"f2.inc\"\ndb 8\n");
  Result r = run(dir.path, {ASM8080, "-o", "ok.obj", "ok.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  spit(dir / "deep.s", "include \"f1.inc\"\n");
  r = run(dir.path, {ASM8080, "deep.s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "f31.inc:1:9 error: include nesting too deep.\n");
}

// An included file whose last line has no line feed ends that line before it
// closes: an `endif` there closes its block (and a missing one is still
// missed at the file's end).
TEST(AsmInclude, LastLineWithoutLineFeedIsRead) {
  TempDir dir("asm");
  spit(dir / "a.inc", "if 1\ndb 1\nendif");
  spit(dir / "b.inc", "if 1\ndb 1");
  spit(dir / "ok.s", "include \"a.inc\"\ndb 2\n");
  Result r = run(dir.path, {ASM8080, "-o", "ok.obj", "ok.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  spit(dir / "bad.s", "include \"b.inc\"\ndb 2\n");
  r = run(dir.path, {ASM8080, "-o", "bad.obj", "bad.s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "b.inc:2:5 error: missing endif for if at b.inc:1\n");
}

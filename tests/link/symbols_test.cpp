// Symbol table in-process: the lookup rule, the changed rule and the order
// and texts of the symbol file.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include "objects.h"
#include "objwriter.h"
#include "outfile.h"
#include "symbols.h"

namespace krel::link {
namespace {

// Every test works on the one symbol table behind the consts_ calls, so it is emptied around each
// test. Entries are told apart by module pointer as well as name, which lets two modules each hold
// their own "loop".
class Symbols : public ::testing::Test {
 protected:
  void SetUp() override { consts_clear(); }
  void TearDown() override {
    // The table hands module pointers back through consts_get_obj, so it is emptied before the
    // modules are freed.
    consts_clear();
    for (ObjectFile* m : mods_) std::free(m);
  }
  ObjectFile* mod(const char* name, bool used = true) {
    // The name runs past the end of the struct, so the block grows by its length; the terminator
    // has to fit in sizeof(ObjectFile). calloc leaves the other fields zero.
    auto* m = static_cast<ObjectFile*>(std::calloc(1, sizeof(ObjectFile) + std::strlen(name)));
    std::strcpy(m->name, name);
    m->used = used;
    mods_.push_back(m);
    return m;
  }
  std::string print() {
    test::TempDir dir;
    consts_print(dir.file("t.sym").c_str());
    // The text is read back only after the commit, which returns nullptr on success.
    EXPECT_EQ(outfile_commit_all(), nullptr);
    return dir.read("t.sym");
  }
  std::vector<ObjectFile*> mods_;
};

TEST_F(Symbols, OwnEntryFirstThenNewestGlobal) {
  ObjectFile *a = mod("a.s"), *b = mod("b.s"), *c = mod("c.s");
  consts_set(a, "loop", 1);
  consts_set(b, "loop", 2);
  consts_set(a, "print", 10);
  consts_set_global(a, "print");
  consts_set(b, "print", 20);
  consts_set_global(b, "print");
  EXPECT_EQ(consts_get(a, "loop"), 1);
  EXPECT_EQ(consts_get(b, "loop"), 2);
  EXPECT_FALSE(consts_exists(c, "loop"));  // locals are not seen from outside
  EXPECT_EQ(consts_get(a, "print"), 10);   // own entry hides the globals
  EXPECT_EQ(consts_get(c, "print"), 20);   // the newest global
  EXPECT_EQ(consts_get_obj(c, "print"), b);
  // An older entry that becomes global later is still the older one.
  consts_set(c, "late", 3);
  consts_set(b, "late", 4);
  consts_set_global(b, "late");
  // Age counts from creation: c's entry came first, so b's 4 still wins. Counting from the export
  // would give 3.
  consts_set_global(c, "late");
  EXPECT_EQ(consts_get(a, "late"), 4);
}

TEST_F(Symbols, UndefinedName) {
  ObjectFile* a = mod("a.s");
  // 0 is also a valid value, so only consts_exists tells an undefined name from a zero one.
  EXPECT_EQ(consts_get(a, "none"), 0);
  EXPECT_FALSE(consts_exists(a, "none"));
  EXPECT_FALSE(consts_is_offset(a, "none"));
  EXPECT_EQ(consts_get_obj(a, "none"), nullptr);
}

TEST_F(Symbols, ChangedRule) {
  ObjectFile* a = mod("a.s");
  consts_set(a, "x", 5);
  EXPECT_TRUE(consts_is_changed());  // creation counts as a change
  consts_reset_changed();
  consts_set(a, "x", 5);
  // x becomes a label and a global here for the first time, yet neither step raises the changed
  // flag.
  consts_set_offset(a, "x");
  consts_set_global(a, "x");
  EXPECT_FALSE(consts_is_changed());  // same value and flags do not
  consts_set(a, "x", 6);
  EXPECT_TRUE(consts_is_changed());
  consts_reset_changed();
  // y has no entry yet, so exporting it creates one, and that is the change.
  consts_set_global(a, "y");
  EXPECT_TRUE(consts_is_changed());
}

TEST_F(Symbols, ExportBeforeLabelGivesOneGlobalLabel) {
  ObjectFile *a = mod("a.s"), *b = mod("b.s");
  // The export creates the entry with value 0; the later calls fill in that same entry and keep it
  // global.
  consts_set_global(a, "start");
  consts_set(a, "start", 0x100);
  consts_set_offset(a, "start");
  EXPECT_TRUE(consts_is_offset(b, "start"));
  EXPECT_EQ(consts_get(b, "start"), 0x100);
  EXPECT_EQ(print(), "$0100 start [GLOBAL LABEL a.s]\n");
}

TEST_F(Symbols, FileListsGlobalsThenLocalsNewestFirst) {
  ObjectFile *a = mod("a.s"), *b = mod("b.s"), *gone = mod("gone.s", false);
  consts_set_global(a, "g1");
  consts_set(a, "l1", 1);
  consts_set_offset(a, "l1");
  // Values print as unsigned hex with at least four digits: -1 gives FFFFFFFF, 0x12345 takes five.
  consts_set(b, "neg", -1);
  consts_set(b, "g2", 0x12345);
  consts_set_global(b, "g2");
  consts_set_offset(b, "g2");
  consts_set(gone, "hidden", 7);
  consts_set_global(gone, "hidden_global");
  EXPECT_EQ(print(),
            "$12345 g2 [GLOBAL LABEL b.s]\n"
            "$0000 g1 [GLOBAL CONST a.s]\n"
            "$FFFFFFFF neg [LOCAL CONST b.s]\n"
            "$0001 l1 [LOCAL LABEL a.s]\n");
  // Dropped modules stay visible to lookups.
  EXPECT_EQ(consts_get(a, "hidden_global"), 0);
  // The 0 above would also come back for an unknown name, so this check proves the entry is found.
  EXPECT_TRUE(consts_exists(a, "hidden_global"));
}

TEST_F(Symbols, NoPathWritesNothing) { consts_print(nullptr); }

}  // namespace
}  // namespace krel::link

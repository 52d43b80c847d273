// The atomic output file: nothing reaches the target before the commit, the
// temporary never stays, modes and links come out as a plain write gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>

#include "outfile.h"
#include "testutil.h"

namespace krel {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;
using test::TempDir;

// Drives OutFile through open, write, close, commit and discard, and checks the target's bytes,
// its mode and the names left in the folder. The listing is sorted because directory order is
// unspecified, and it includes dot files, so a leftover temporary makes an exact comparison fail.
// Several tests open the same OutFile again after a commit. The umask belongs to the whole
// process, so the test that changes it puts it back, and the signal test works in a forked child.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The mask drops the file type bits. A failed stat gives 0, which no test here expects, so a
// missing file fails the comparison.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(OutFile, TargetChangesOnlyOnCommit) {
  TempDir dir("outfile");
  spit(dir / "t.bin", "old");
  OutFile f;
  ASSERT_TRUE(f.open((dir / "t.bin").string()));
  std::fputs("new content", f.stream());
  ASSERT_TRUE(f.close());
  // close has finished the writing, yet the target still holds the old bytes: only commit may
  // change it.
  EXPECT_EQ(slurp(dir / "t.bin"), "old");
  EXPECT_EQ(listing(dir.path).size(), 2u);  // the target and its temporary
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(slurp(dir / "t.bin"), "new content");
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"t.bin"});
}

TEST(OutFile, DiscardLeavesTargetAndNoTemporary) {
  TempDir dir("outfile");
  spit(dir / "a", "old a");
  {
    // Three states meet the discard: a is open with buffered text, b is closed, c is already
    // discarded.
    OutFile a, b, c;
    ASSERT_TRUE(a.open((dir / "a").string()));
    ASSERT_TRUE(b.open((dir / "b").string()));
    ASSERT_TRUE(c.open((dir / "c").string()));
    std::fputs("x", a.stream());
    ASSERT_TRUE(b.close());
    c.discard();
    outfile_discard_all();  // what an ending program does
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"a"});
    EXPECT_EQ(outfile_commit_all(), nullptr);  // nothing left to commit
  }
  {
    OutFile d;  // the destructor discards what was not committed
    ASSERT_TRUE(d.open((dir / "d").string()));
  }
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"a"});
  EXPECT_EQ(slurp(dir / "a"), "old a");
}

// One failing output keeps every other from replacing its target.
TEST(OutFile, CommitAllReplacesNothingWhenOneFails) {
  TempDir dir("outfile");
  spit(dir / "a", "old a");
  OutFile a, full;
  ASSERT_TRUE(a.open((dir / "a").string()));
  // /dev/full opens normally but refuses every write with ENOSPC, so the error appears only when
  // the buffer is flushed.
  ASSERT_TRUE(full.open("/dev/full"));
  std::fputs("new a", a.stream());
  std::fputs("more", full.stream());
  EXPECT_TRUE(full.ok());  // still in the buffer
  // a was opened first and has no error of its own, so its old content below shows that the
  // failure of a later output holds it back too.
  EXPECT_STREQ(outfile_commit_all(), "/dev/full");
  outfile_discard_all();
  EXPECT_EQ(slurp(dir / "a"), "old a");
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"a"});

  // The same object opens again after the discard, and without the failing output the commit goes
  // through.
  ASSERT_TRUE(a.open((dir / "a").string()));
  std::fputs("new a", a.stream());
  EXPECT_EQ(outfile_commit_all(), nullptr);
  EXPECT_EQ(slurp(dir / "a"), "new a");
}

TEST(OutFile, ModeOfAPlainCreateOrOfTheOldFile) {
  TempDir dir("outfile");
  mode_t old_mask = ::umask(027);
  OutFile f;
  ASSERT_TRUE(f.open((dir / "new").string()));
  ASSERT_TRUE(f.commit());
  // A plain create asks for 0666, and 0666 & ~027 = 0640.
  EXPECT_EQ(mode_of(dir / "new"), 0640u);
  spit(dir / "old", "x");
  ::chmod((dir / "old").c_str(), 0604);
  ASSERT_TRUE(f.open((dir / "old").string()));
  ASSERT_TRUE(f.commit());
  // 0604 lets others read, which the mask 027 would remove, so this mode can only come from the
  // old file.
  EXPECT_EQ(mode_of(dir / "old"), 0604u);
  // A file that could not be written in place is not replaced either.
  ::chmod((dir / "old").c_str(), 0444);
  // Root passes the permission check, so the refusal can be tested only as another user.
  if (::geteuid() != 0) {
    EXPECT_FALSE(f.open((dir / "old").string()));
  }
  ::umask(old_mask);
  EXPECT_FALSE(f.open((dir / "no/such/file").string()));
  EXPECT_FALSE(f.open(dir.path.string()));  // a folder
  EXPECT_FALSE(f.open((dir / "none").string() + "/"));
  EXPECT_FALSE(f.open(""));
  // None of the refused opens may leave a file behind, neither a temporary nor "none".
  EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"new", "old"}));
}

TEST(OutFile, LinksStayLinks) {
  TempDir dir("outfile");
  fs::create_directory(dir / "sub");
  spit(dir / "sub/real", "old");
  fs::create_symlink("sub/real", dir / "link");
  // link2 leads to link and that to sub/real, so open has to follow two steps. The link texts are
  // relative to the folder holding the link, not to the current one.
  fs::create_symlink("link", dir / "link2");
  fs::create_symlink("sub/later", dir / "dangling");
  OutFile f;
  ASSERT_TRUE(f.open((dir / "link2").string()));
  std::fputs("new", f.stream());
  ASSERT_TRUE(f.commit());
  EXPECT_TRUE(fs::is_symlink(dir / "link2"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(slurp(dir / "sub/real"), "new");
  // The link's target does not exist yet; the commit creates sub/later and keeps the link.
  ASSERT_TRUE(f.open((dir / "dangling").string()));
  ASSERT_TRUE(f.commit());
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_TRUE(fs::is_regular_file(dir / "sub/later"));
  EXPECT_EQ(listing(dir / "sub"), (std::vector<std::string>{"later", "real"}));
}

TEST(OutFile, PipesAndDevicesAreWrittenDirectly) {
  TempDir dir("outfile");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::FILE* reader = nullptr;
  OutFile f;
  // Opening a FIFO for writing waits for its reader: open that first.
  int fd = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK lets the read end open at once although there is no writer yet.
  ASSERT_GE(fd, 0);
  reader = ::fdopen(fd, "r");
  ASSERT_TRUE(f.open((dir / "fifo").string()));
  std::fputs("through", f.stream());
  ASSERT_TRUE(f.commit());
  char got[16] = {};
  // The read comes after the commit, when the 7 bytes of "through" are in the pipe. got is zeroed
  // and larger than that, so it stays terminated for the string comparison.
  EXPECT_EQ(std::fread(got, 1, sizeof got, reader), 7u);
  EXPECT_STREQ(got, "through");
  std::fclose(reader);
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"fifo"});
  ASSERT_TRUE(f.open("/dev/null"));
  std::fputs("gone", f.stream());
  EXPECT_TRUE(f.commit());
  ASSERT_TRUE(f.open("/dev/full"));
  std::fputs("no room", f.stream());
  EXPECT_FALSE(f.commit());
}

// A program ended by a signal takes its temporaries with it.
TEST(OutFile, SignalRemovesTemporaries) {
  TempDir dir("outfile");
  spit(dir / "t.bin", "old");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so it never returns into the test runner. Codes 3 (open
  // failed) and 4 (survived the signal) both fail the WIFSIGNALED check, which prints the raw
  // status: 768 for code 3.
  if (pid == 0) {
    ::signal(SIGTERM, SIG_DFL);
    OutFile f;
    if (!f.open((dir / "t.bin").string())) ::_exit(3);
    std::fputs("half", f.stream());
    // Closed but not committed, the temporary is still pending, and the signal has to remove it.
    f.close();
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // The cleanup must not swallow the signal: the parent still sees an end by SIGTERM.
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"t.bin"});
  EXPECT_EQ(slurp(dir / "t.bin"), "old");
}

}  // namespace
}  // namespace krel

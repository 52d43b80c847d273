// Output files that appear whole or not at all: the content goes to a
// temporary file beside the target, which replaces the target only on commit.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace krel {

// One output file of a program run.
//
//   krel::OutFile f;
//   if (!f.open(path)) error("can't create file: %s", path);
//   std::fputs("...", f.stream());             // any stdio output
//   ...                                         // the rest of the run
//   if (!f.commit()) error("can't write file: %s", f.path());
//
// open() creates the temporary in the target's folder with the mode a plain
// create would give (0666 less the umask), or the target's own mode when the
// target exists. A target that is a symbolic link is followed: the file it
// points to gets the new content and the link stays. A target that exists and
// is no regular file (/dev/null, /dev/stdout, a pipe) is written directly.
// Replacing a file needs what writing it in place needs (a read-only target
// is refused) and also a folder the temporary can be created in; the other
// names of a file with several hard links keep the old content.
//
// Every write goes through a buffered stdio stream; a failed write leaves the
// stream's error flag set, and close() and commit() test it together with the
// results of the flush and the close. Nothing is renamed before commit(), so
// a run that ends in an error leaves the target as it was; discard(), the
// destructor and outfile_discard_all() remove the temporary.
//
// A program stopped by SIGINT, SIGTERM or SIGHUP removes its temporaries
// before it ends (where the signal had its default action when the first
// output was opened; a host's own handlers are left alone).
//
// A run with several outputs ends with outfile_commit_all(), which closes
// them all first and only then moves them over their targets, so that no
// output replaces its target when another one failed.
class OutFile {
 public:
  OutFile();
  ~OutFile();  // discards what was not committed
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Opens the output for path; false (errno set) when no file can be
  // created there. An OutFile that is open or pending is discarded first.
  bool open(const std::string& path);
  // The stream to write to; null when not open.
  std::FILE* stream() const { return file_; }
  // The target's path as given to open().
  const char* path() const { return path_.c_str(); }
  // False once a write, the flush or the close has failed.
  bool ok() const;
  // Flushes and closes the stream; false when any write, the flush or the
  // close failed. The temporary stays pending until commit() or discard().
  bool close();
  // Closes (if still open) and moves the temporary over the target; false
  // when anything failed, and then the temporary is removed.
  bool commit();
  // Closes the stream and removes the temporary; the target is untouched.
  void discard();

 private:
  friend const char* outfile_commit_all();
  friend void outfile_on_signal(int signal);
  void link_pending();
  void unlink_pending();

  std::string path_;  // as given
  std::string temp_;  // the temporary; empty when the target is written directly
  std::string final_; // the file the temporary replaces (the link's end)
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool pending_ = false;
  std::unique_ptr<char[]> buffer_;
  OutFile* prev_ = nullptr;  // list of the pending outputs of the process
  OutFile* next_ = nullptr;
};

// Closes every pending output, then commits them all. Returns null when all
// succeeded, else the target path of the first that failed (the caller then
// reports "can't write file: %s" and ends, which discards the rest).
const char* outfile_commit_all();

// Discards every output of the process that is open or not yet committed.
// Each program calls it in its one ending function, before the process ends
// (or, under a fuzz harness, before the ending throws).
void outfile_discard_all();

}  // namespace krel

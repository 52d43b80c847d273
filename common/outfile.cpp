// Output files written to a temporary beside the target and moved over it
// only when the run succeeded; the pending ones are kept in one list so that
// an ending program can remove them all.
#include "outfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

namespace krel {

void outfile_on_signal(int signal);

namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;
constexpr int LINK_HOPS_MAX = 40;  // as the system's own limit of link chains
constexpr size_t TEMP_NAME_BASE_MAX = 200;  // keeps the temporary's name short

OutFile* _pending = nullptr;

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at. False when the chain goes into
// /proc (a descriptor such as /dev/stdout: written directly) or is too long.
bool follow_links(const std::string& path, std::string& end, bool& direct) {
  end = path;
  direct = false;
  for (int hops = 0;; hops++) {
    struct stat st;
    if (::lstat(end.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (hops == LINK_HOPS_MAX) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    ssize_t n = ::readlink(end.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    std::string next(target, static_cast<size_t>(n));
    if (next.empty() || next[0] != '/') next = dir_of(end) + "/" + next;
    if (next.rfind("/proc/", 0) == 0) {
      direct = true;
      return true;
    }
    end = next;
  }
}

// The signals that end a program from outside: they take the temporaries
// with them. Installed once, and only over the default action.
void catch_signals() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
      continue;
    struct sigaction action = {};
    action.sa_handler = outfile_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, nullptr);
  }
}

mode_t create_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutFile::OutFile() : buffer_(new char[BUFFER_SIZE]) {}

OutFile::~OutFile() { discard(); }

void OutFile::link_pending() {
  pending_ = true;
  prev_ = nullptr;
  next_ = _pending;
  if (_pending) _pending->prev_ = this;
  _pending = this;
}

void OutFile::unlink_pending() {
  if (!pending_) return;
  if (prev_) prev_->next_ = next_;
  else _pending = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  pending_ = false;
}

bool OutFile::open(const std::string& path) {
  discard();
  path_ = path;
  failed_ = false;
  bool direct = false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) direct = true;
  else if (!follow_links(path, final_, direct)) return false;
  if (direct) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
  } else {
    mode_t mode = create_mode();
    if (::stat(final_.c_str(), &st) == 0) {
      // Replacing a file must need what writing it in place would need.
      if (::access(final_.c_str(), W_OK) != 0) return false;
      mode = st.st_mode & 07777;
    }
    std::string base = base_of(final_);
    if (base.empty()) {
      // "" or "dir/": no file could have that name.
      errno = final_.empty() ? ENOENT : EISDIR;
      return false;
    }
    if (base.size() > TEMP_NAME_BASE_MAX) base = "krel";
    std::string name = dir_of(final_) + "/." + base + ".XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    // mkstemp gives 0600; the new file gets the mode of a plain create.
    (void)::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      int saved = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = saved;
      return false;
    }
    temp_ = name;
  }
  std::setvbuf(file_, buffer_.get(), _IOFBF, BUFFER_SIZE);
  catch_signals();
  link_pending();
  return true;
}

bool OutFile::ok() const { return !failed_ && !(file_ && std::ferror(file_)); }

bool OutFile::close() {
  if (!file_) return !failed_;
  if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

bool OutFile::commit() {
  bool good = close();
  if (!pending_) return good;
  if (!good || (!temp_.empty() && std::rename(temp_.c_str(), final_.c_str()) != 0)) {
    failed_ = true;
    discard();
    return false;
  }
  temp_.clear();
  unlink_pending();
  return true;
}

void OutFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  unlink_pending();
}

const char* outfile_commit_all() {
  for (OutFile* f = _pending; f; f = f->next_)
    if (!f->close()) return f->path();
  while (OutFile* f = _pending)
    if (!f->commit()) return f->path();
  return nullptr;
}

// Only what is safe in a signal handler: unlink, then the default action
// (restored by SA_RESETHAND) ends the process once the handler returns.
void outfile_on_signal(int signal) {
  for (OutFile* f = _pending; f; f = f->next_)
    if (!f->temp_.empty()) ::unlink(f->temp_.c_str());
  ::raise(signal);
}

void outfile_discard_all() {
  while (_pending) _pending->discard();
}

}  // namespace krel

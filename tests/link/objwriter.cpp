// Test helper: object records as bytes, files in a temporary folder, and the
// linker program run there with its output streams captured.
#include "objwriter.h"
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace krel::test {

// Encodes object records as bytes, saves them into a private folder and runs a program there as a
// child process whose streams go to files that are read back afterwards. A record is six head
// bytes and its data: type, data length, then value and extra as 16 bits each, low byte first, so
// 0x1234 is stored as 34 12. The length is one byte, so data must stay within 255 bytes.
Obj& Obj::rec(int type, int value, int extra, std::string_view data) {
  bytes.push_back(static_cast<uint8_t>(type));
  bytes.push_back(static_cast<uint8_t>(data.size()));
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(static_cast<unsigned>(value) >> 8));
  bytes.push_back(static_cast<uint8_t>(extra));
  bytes.push_back(static_cast<uint8_t>(static_cast<unsigned>(extra) >> 8));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return *this;
}

Obj& Obj::begin(std::string_view name, int cpu) {
  rec(RT_FILENAME, 0, 0, name);
  if (cpu) rec(cpu);
  return rec(RT_SECTION_TEXT);
}

Obj& Obj::end(std::string_view name) { return rec(RT_END_OF_FILE, 0, 0, name); }

Obj& Obj::db(std::initializer_list<int> list) {
  std::string data;
  for (int b : list) data.push_back(static_cast<char>(b));
  return rec(RT_DATA, 0, 0, data);
}

Obj& Obj::append(const Obj& other) {
  bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
  return *this;
}

void Obj::save(const std::string& path) const {
  // Opening truncates, so saving under the same name replaces the older file.
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Obj module(std::string_view name, const Obj& body, int cpu) {
  Obj m;
  m.begin(name, cpu).append(body).end(name);
  return m;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "krel-link-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs a writable buffer, and tmpl then holds the real
  // name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failure without throwing from the destructor.
  std::filesystem::remove_all(path, ec);
}

// A file that can't be opened reads as an empty string; exists() tells a missing file from an
// empty one.
std::string TempDir::read(std::string_view name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

static std::string linker_path() {
  // A relative path would be looked up in the temporary folder, because run() changes there before
  // execv.
  const char* p = std::getenv("KRELLINK");
  if (!p) throw std::runtime_error("KRELLINK is not set");
  return p;
}

LinkResult TempDir::link(const std::vector<std::string>& args, std::string_view image) const {
  return run(linker_path(), args, image);
}

LinkResult TempDir::run(const std::string& prog, const std::vector<std::string>& args,
                        std::string_view image) const {
  LinkResult r;
  std::string out = file(".stdout"), err = file(".stderr");
  pid_t pid = fork();
  if (pid == 0) {
    // _exit ends the child without running the test program's exit handlers; the test then sees
    // status 127.
    if (chdir(path.c_str()) != 0) _exit(127);
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
        !std::freopen(err.c_str(), "w", stderr))
      _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal gives 128 plus the signal number, such as 139 for signal 11, so a
  // crash can't pass for an expected status 1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read(".stdout");
  r.err = read(".stderr");
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  // Reports what is in the folder now, so an image left by an earlier run counts as well.
  r.has_image = exists(image);
  if (r.has_image) {
    std::string img = read(image);
    r.image.assign(img.begin(), img.end());
  }
  return r;
}

std::vector<uint8_t> hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  std::istringstream s{std::string(text)};
  std::string word;
  while (s >> word) bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  // Room for a space, two digits and the closing zero; the first byte gets no space.
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, s.empty() ? "%02x" : " %02x", b);
    s += buf;
  }
  return s;
}

}  // namespace krel::test

// Helpers of the builder tests: process start with captured output, temp
// folders, and the stand-ins' call log.
#include "runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// Starts programs for the tests and hands back what they printed. run points the child's stdout
// and stderr at files in the working folder, waits for it to end, then reads them through
// read_text. tool and read_calls build on read_text too: one looks up a NAME=value line, the other
// splits a log into argument vectors.
extern char** environ;

namespace fs = std::filesystem;

namespace krel::test {

fs::path make_temp_dir() {
  // mkdtemp overwrites the X's in place, so it needs a writable string that then holds the real
  // name.
  std::string tmpl = (fs::temp_directory_path() / "krel-build-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

std::string read_text(const fs::path& file) {
  // A file that can't be opened reads as "", so a missing log yields no calls.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string tool(const std::string& name) {
  std::istringstream in(read_text(env_or_empty("KREL_TEST_TOOLS")));
  std::string line;
  // The '=' must follow the name directly, so KREL_LIB does not match a line starting KREL_LIB2=.
  // The first match wins.
  while (std::getline(in, line))
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
      return line.substr(name.size() + 1);
  return {};
}

Result run(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env) {
  std::vector<std::string> envs;
  // Inherited entries that env names again are dropped, so the child never sees both values.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& add : env)
      if (add.substr(0, add.find('=')) == name) replaced = true;
    if (!replaced) envs.push_back(entry);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  // These pointers refer into envs, which must not change until the spawn is done.
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  fs::path out = cwd / ".run-stdout", err = cwd / ".run-stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, "", "spawn failed"};
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) gives 128 + 9 = 137.
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_text(out), read_text(err)};
  fs::remove(out);
  fs::remove(err);
  return r;
}

std::vector<std::vector<std::string>> read_calls(const fs::path& log) {
  std::vector<std::vector<std::string>> calls;
  std::istringstream in(read_text(log));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> call;
    std::size_t start = 0;
    // "a", 0x1f, "b" gives "a" and "b"; without a further separator, substr takes the rest. Empty
    // arguments are kept.
    for (;;) {
      std::size_t sep = line.find('\x1f', start);
      call.push_back(line.substr(start, sep - start));
      if (sep == std::string::npos) break;
      start = sep + 1;
    }
    calls.push_back(call);
  }
  return calls;
}

}  // namespace krel::test

// The fixture of the builder tests that run krelbuild against stand-ins: a
// project folder, a folder of stand-ins under every program name, the log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner.h"

namespace krel::test {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

inline const char* const standin_names[] = {"krelasm-8080", "krelasm-8085", "krelasm-8086", "krelasm-z80",
                                     "krellink-bin", "krellink-hex", "krellib"};

class Builder : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = tool("KREL_BUILD");
    standin_ = tool("KREL_STANDIN");
    ASSERT_FALSE(build_.empty()) << "KREL_BUILD not listed";
    ASSERT_FALSE(standin_.empty()) << "KREL_STANDIN not listed";
    tmp_ = make_temp_dir();
    proj_ = tmp_ / "proj";
    fs::create_directory(proj_);
    sdk_ = make_sdk("sdk");
    P = proj_.string() + "/";
    S = sdk_.string() + "/";
  }
  void TearDown() override { fs::remove_all(tmp_); }

  // A folder of stand-ins under every program name the builder may start.
  fs::path make_sdk(const std::string& name) {
    fs::path dir = tmp_ / name;
    fs::create_directory(dir);
    for (const char* program : standin_names) fs::create_symlink(standin_, dir / program);
    return dir;
  }

  std::string config() const { return "[config]\nsdk_path = " + sdk_.string() + "\n"; }

  void project(const std::string& text) { write_text(proj_ / "app.prj", text); }

  Result krelbuild(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const fs::path& cwd = {}) {
    std::vector<std::string> argv{build_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envs{"KREL_STANDIN_LOG=" + (tmp_ / "calls.log").string()};
    envs.insert(envs.end(), env.begin(), env.end());
    return run(argv, cwd.empty() ? tmp_ : cwd, envs);
  }
  Result make(const std::vector<std::string>& env = {}, const std::string& cfg = "release") {
    return krelbuild({(proj_ / "app.prj").string(), "make", cfg}, env);
  }
  Result clean(const std::string& cfg = "release") { return krelbuild({(proj_ / "app.prj").string(), "clean", cfg}); }

  Calls calls() { return read_calls(tmp_ / "calls.log"); }
  void forget_calls() { fs::remove(tmp_ / "calls.log"); }

  std::string build_, standin_;
  fs::path tmp_, proj_, sdk_;
  std::string P, S;  // project and sdk folders, each with its "/"
};

}  // namespace krel::test

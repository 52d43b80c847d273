// The build record read back in-process: a record the builder wrote is
// believed, and no cut, changed or forged one is, nor does one make the
// reader run past its text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "record.h"

namespace fs = std::filesystem;
using namespace krel::build;

namespace {

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "krel-record-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    project_ = (dir_ / "app.prj").string();
    source_ = (dir_ / "a.s").string();
    object_ = (dir_ / "a.obj").string();
    write(source_, "nop\n");
    write(object_, "obj");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Records a run of a.obj from a.s, as build does after it.
  std::string record_run() {
    record_open(project_);
    std::vector<StampedFile> files;
    for (const std::string& f : {object_, source_}) files.push_back({f, *file_stamp(f)});
    record_put(object_, command_, files);
    record_save();
    return read(record_path(project_));
  }
  // Whether the record, as it is on disk, says the run is up to date.
  bool believed() {
    record_open(project_);
    return record_matches(object_, command_, {object_, source_});
  }
  void put_record(const std::string& text) { write(record_path(project_), text); }

  fs::path dir_;
  std::string project_, source_, object_;
  const std::string command_ = std::string("krelasm-8080\0-o\0a.obj\0a.s", 25);
};

// The check line of a record's text, as the builder writes it.
std::string with_sum(const std::string& body) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : body) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char sum[32];
  std::snprintf(sum, sizeof sum, "sum %016llx\n", static_cast<unsigned long long>(h));
  return body + sum;
}

TEST_F(Record, WhatTheBuilderWroteIsBelieved) {
  const std::string text = record_run();
  EXPECT_EQ(record_path(project_), (dir_ / ".app.prj.buildlog").string());
  EXPECT_TRUE(believed());
  EXPECT_EQ(with_sum(text.substr(0, text.rfind("sum "))), text);
  // Not for another command, another file list, or a file changed since.
  record_open(project_);
  EXPECT_FALSE(record_matches(object_, command_ + '\0' + "-O", {object_, source_}));
  EXPECT_FALSE(record_matches(object_, command_, {object_}));
  EXPECT_FALSE(record_matches(object_, command_, {source_, object_}));
  write(source_, "nop\nnop\n");
  EXPECT_FALSE(believed());
}

TEST_F(Record, NoCutOrChangedRecordIsBelieved) {
  const std::string text = record_run();
  for (std::size_t size = 0; size < text.size(); ++size) {
    put_record(text.substr(0, size));
    EXPECT_FALSE(believed()) << size;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    put_record(changed);
    EXPECT_FALSE(believed()) << at;
  }
  put_record(text);
  EXPECT_TRUE(believed());
}

// Texts with a right check line but no record's form: lengths and counts
// beyond the text, signs and digits where they do not belong.
TEST_F(Record, FormsThatAreNoRecordAreIgnored) {
  const std::string text = record_run();
  const std::string body = text.substr(0, text.rfind("sum "));
  const std::string head = "krelbuild record 1\n";
  const std::string bodies[] = {
      "",
      head + "run 99999999999999999999:x 1:c 0\n",
      head + "run 9223372036854775807:x 1:c 0\n",
      head + "run -1:x 1:c 0\n",
      head + "run 1:x 1:c 99999\n",
      head + "run 1:x 1:c -1\n",
      head + "run 1:x 1:c 1\n",
      head + "run 1:x 1:c 1\nfile 1 2 999:x\n",
      head + "run 1:x 1:c 0",
      head + "run 1:x 1:c 0\ngarbage\n",
      "krelbuild record 2\n" + body.substr(head.size()),
      body + "run 1:x",
  };
  for (const std::string& b : bodies) {
    put_record(with_sum(b));
    EXPECT_FALSE(believed()) << b;
  }
  // The same entry once more is still a record (the later one counts).
  put_record(with_sum(body + body.substr(head.size())));
  EXPECT_TRUE(believed());
}

}  // namespace

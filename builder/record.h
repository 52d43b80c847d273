// The build record of krelbuild: after each successful run of the build
// command, the times and sizes of the run's inputs and outputs and its
// command line, so that a later build skips a run when all of them match.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krel::build {

// A file as the record keeps it: modification time in nanoseconds and size.
struct FileStamp {
  long long mtime = 0;
  long long size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a file now, or none when it is not there.
std::optional<FileStamp> file_stamp(const std::string& path);

// A file of a run and the stamp it had.
struct StampedFile {
  std::string path;
  FileStamp stamp;
};

// The record file of a project: beside the project file, named after it.
std::string record_path(std::string_view project);

// Reads the record of the project at project_path; a missing, damaged or
// foreign record counts as empty. Forgets the record read before.
void record_open(const std::string& project_path);

// True when the record holds the run of this output with this command and
// exactly these files, each with the stamp it has now.
bool record_matches(const std::string& output, const std::string& command, const std::vector<std::string>& files);

// The run of this output is about to happen: its entry goes.
void record_forget(const std::string& output);

// A run that succeeded, with the stamps of its files (the inputs' taken
// before it started, the outputs' after it ended).
void record_put(const std::string& output, const std::string& command, std::vector<StampedFile> files);

// Writes the record if it changed since it was read or written; a record
// that cannot be written is left out (the next build only runs more).
void record_save();

}  // namespace krel::build

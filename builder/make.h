// The commands of krelbuild: make and clean, and the plan of program runs
// that make, build and ninja share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krel::build {

// One program run of a command. A step with an error stops the command there
// with that message (the runs before it have happened).
struct Step {
  std::string error;  // the whole message line, or empty
  std::string program;
  std::vector<std::string> args;
  // Assemblies: the files of the run (dump empty without dump, deps empty
  // when no dependency file is asked for).
  std::string source, object, dump, deps;
};

// The runs of one configuration, in the order make runs them.
struct Plan {
  std::vector<Step> assemblies;  // the last may be an error
  Step link;                     // empty program when an assembly step stops the plan
  std::vector<std::string> objects;  // the object list, in link order
  std::string output;                // the link's output file
  std::vector<std::string> side_outputs;  // symbol, listing and map files, as written
};

// A file key of a project in folder: unchanged when it begins with "/",
// else its first 1000 characters after the folder and a "/".
std::string build_resolve(std::string_view folder, std::string_view key);
// Takes the project directory from the project file's path.
void build_set_path(const char* project_path);
// The project directory, as the build commands use it, and its setter.
const std::string& build_path();
void build_set_folder(const std::string& folder);
// Turns verbose output on, as the [config] key verbose does.
void build_set_verbose();
// Reads [config]; every command calls it first.
void read_config();
bool build_verbose();
// The value of [config] jobs, or 0 when it is not set.
unsigned build_jobs();
// The program prefix (sdk_path and its "/", or empty).
const std::string& build_prefix();

// The runs of make for a configuration; with deps every assembly also
// writes its dependency file (the object path and ".d").
Plan plan_make(std::string_view config, bool deps);

// Both read [config] and the section [link:config]; an error ends the run.
// Clean also removes the build record of the project file.
void build_make(std::string_view config);
void build_clean(const char* project, std::string_view config);

}  // namespace krel::build

// The projects a project needs ([projects]): found before anything runs,
// each once, every project after those it needs, a loop refused.
#pragma once

#include <string>
#include <vector>

namespace krel::build {

// One project of a run.
struct ProjectRun {
  std::string path;   // the project file, as the run opens it
  std::string local;  // the same file named from the top project's folder
};

// The projects of a run that starts on top (whose file is read already):
// those it needs, then top, last; each project comes after the projects it
// needs and only once, however many need it. Reads every project file;
// "project loop: %s" when a project needs itself, directly or not.
std::vector<ProjectRun> projects_order(const char* top);

// Reads the project file of run as the current project and its [config].
void projects_load(const ProjectRun& run);

}  // namespace krel::build

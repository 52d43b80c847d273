// The ninja command of krelbuild: the runs of make written as a build.ninja
// next to the project file, for ninja to build.
#pragma once

#include <string_view>
#include <vector>

#include "projects.h"

namespace krel::build {

// Writes build.ninja beside the last of projects (the top project) with the
// runs of all of them; the file names in it are those make gives when it
// runs in that folder.
void build_ninja(const std::vector<ProjectRun>& projects, std::string_view config);

}  // namespace krel::build

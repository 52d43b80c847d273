// The ninja command of krelbuild: the runs of make written as a build.ninja
// next to the project file, for ninja to build.
#pragma once

#include <string_view>

namespace krel::build {

// project is the project file's path; the file names in build.ninja are
// those make gives when it runs in the project folder.
void build_ninja(const char* project, std::string_view config);

}  // namespace krel::build

// The make and clean commands of krelbuild: assemble the listed sources,
// link the object list, or remove what such a run writes.
#pragma once

#include <string_view>

namespace krel::build {

// Takes the project directory from the project file's path.
void build_set_path(const char* project_path);
// Both read [config] and the section [link:config]; an error ends the run.
void build_make(std::string_view config);
void build_clean(std::string_view config);

}  // namespace krel::build

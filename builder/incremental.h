// The build command of krelbuild: make's runs, several assemblies at once,
// skipping every run whose outputs are newer than what they are made from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krel::build {

// A dependency file as the assemblers write it ("object: source include...",
// make's escapes). False when the text is not one such rule.
bool deps_parse(std::string_view text, std::string& target, std::vector<std::string>& files);

// Runs the build command; project is the project file's path, which the
// link depends on as well.
void build_incremental(const char* project, std::string_view config);

}  // namespace krel::build

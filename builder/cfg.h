// Project file reader of krelbuild: reads the project text once into
// sections of keys and answers the lookups of the build commands.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

namespace krel::build {

// One "key = value" line.
struct ProjectKey {
  std::string key;
  std::string value;  // possibly empty
  ProjectKey* next;   // the key read before this one in the same section
};

// One section header; a second header with the same name and sub-name
// continues the same section.
struct ProjectSection {
  std::string name;
  std::string sub;     // empty when the header has no colon
  ProjectKey* keys;    // newest first
  ProjectSection* next;
  std::unordered_map<std::string_view, ProjectKey*> index;  // keys by name
};

// The ProjectFile: all sections, newest first.
extern ProjectSection* _section;

// The limit of a name, key, value or sub-name: 1023 characters are refused.
inline constexpr std::size_t cfg_text_max = 1022;

// Reads the project file at path; any error ends the run.
void cfg_process(const char* path);
// Reads project text from an open stream (the body of cfg_process).
void cfg_read(std::FILE* file);
// Forgets every section and key; for runs that read several projects.
void cfg_reset();

ProjectSection* add_section(std::string_view name, std::string_view sub);
void set_key(ProjectSection* section, std::string_view key, std::string_view value);
ProjectSection* get_section(std::string_view name, std::string_view sub);
// The value of the key, or the empty text when the key is missing.
std::string_view get_value(std::string_view name, std::string_view sub, std::string_view key);
// True for "yes", "true", "1" or "enable" in any letter case.
bool get_value_bool(std::string_view name, std::string_view sub, std::string_view key);

std::string_view ltrim(std::string_view text);
std::string_view rtrim(std::string_view text);

}  // namespace krel::build

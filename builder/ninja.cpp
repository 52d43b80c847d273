// Writes build.ninja: one rule per program, one build statement per object
// file with its dependency file, one for each link, and one that writes the
// file again when a project file changes; the projects the top project
// needs have their statements in the same file. Ninja runs commands through the
// shell, so every argument is quoted for it.
#include "ninja.h"

#include <libgen.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "diag.h"
#include "make.h"
#include "outfile.h"
#include "projects.h"

namespace krel::build {

namespace {

// A path in a build line: ninja's escapes for '$', blanks and ':'.
std::string ninja_path(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '$' || c == ' ' || c == ':') out += '$';
    out += c;
  }
  return out;
}

// One argument for the shell, inside a ninja variable ('$' doubled).
std::string shell_word(std::string_view arg) {
  bool plain = !arg.empty();
  for (char c : arg)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_-+=./,:@%").find(c) != std::string_view::npos))
      plain = false;
  std::string out;
  if (!plain) out += '\'';
  for (char c : arg) {
    if (c == '\'' && !plain) out += "'\\''";
    else if (c == '$') out += "$$";
    else out += c;
  }
  if (!plain) out += '\'';
  return out;
}

std::string shell_words(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out += ' ';
    out += shell_word(arg);
  }
  return out;
}

// The rule name of a program: its file name, with '-' and '.' as '_'.
std::string rule_name(const std::string& program) {
  std::string name = program.substr(program.rfind('/') + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::string base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void build_ninja(const std::vector<ProjectRun>& projects, std::string_view config) {
  // Every project's runs, with the names make gives them when it runs in
  // the top project's folder, which is where ninja runs.
  std::vector<Plan> plans;
  for (const ProjectRun& run : projects) {
    projects_load(run);
    std::string local = run.local;
    build_set_folder(::dirname(local.data()));
    Plan& plan = plans.emplace_back(plan_make(config, true));
    for (const Step& step : plan.assemblies)
      if (!step.error.empty()) build_error("%s", step.error.c_str());
    if (!plan.link.error.empty()) build_error("%s", plan.link.error.c_str());
  }
  // The top project, read last, gives the folder and the regenerating rule.
  const ProjectRun& top = projects.back();
  std::string top_path = top.path;
  const std::string folder = ::dirname(top_path.data());
  const char* project = top.path.c_str();

  const std::string self = build_prefix() + "krelbuild";
  const std::string project_name = "./" + base_name(project);
  std::string text = "# Written by krelbuild from " + base_name(project) + ", configuration " +
                     std::string(config) + "; run ninja in this folder.\n";
  text += "ninja_required_version = 1.3\n\n";

  // One rule per program, in the order they first run.
  std::map<std::string, std::string> rules;  // program -> rule name
  std::string rule_text;
  auto rule = [&](const std::string& program, bool deps) -> const std::string& {
    auto found = rules.find(program);
    if (found != rules.end()) return found->second;
    std::string name = rule_name(program);
    for (const auto& r : rules)
      if (r.second == name) name += "_" + std::to_string(rules.size());
    rule_text += "rule " + name + "\n  command = " + shell_word(program) + " $args\n";
    rule_text += "  description = " + base_name(program) + " $out\n";
    if (deps) rule_text += "  depfile = $depfile\n  deps = gcc\n";
    rule_text += "\n";
    return rules.emplace(program, name).first->second;
  };
  std::string builds, defaults;
  for (const Plan& plan : plans) {
    for (const Step& step : plan.assemblies) {
      const std::string& name = rule(step.program, true);
      builds += "build " + ninja_path(step.object);
      if (!step.dump.empty()) builds += " | " + ninja_path(step.dump);
      builds += ": " + name + " " + ninja_path(step.source) + "\n";
      builds += "  args = " + shell_words(step.args) + "\n";
      builds += "  depfile = " + ninja_path(step.deps) + "\n";
    }
    const std::string& link = rule(plan.link.program, false);
    builds += "build " + ninja_path(plan.output);
    if (!plan.side_outputs.empty()) builds += " |";
    for (const std::string& side : plan.side_outputs) builds += " " + ninja_path(side);
    builds += ": " + link;
    for (const std::string& obj : plan.objects) builds += " " + ninja_path(obj);
    builds += "\n  args = " + shell_words(plan.link.args) + "\n\n";
    defaults += " " + ninja_path(plan.output);
  }
  builds += "default" + defaults + "\n\n";

  // The file writes itself again when the project file changes.
  rule_text += "rule krelbuild_ninja\n  command = " + shell_word(self) + " " + shell_word(project_name) +
               " ninja " + shell_word(std::string(config)) + "\n  description = krelbuild $out\n  generator = 1\n\n";
  builds += "build build.ninja: krelbuild_ninja";
  for (const ProjectRun& run : projects) builds += " " + ninja_path(run.local);
  builds += "\n";

  text += rule_text + builds;
  std::string path = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + "build.ninja";
  OutFile out;
  if (!out.open(path)) build_error("error: can't create file: %s\n", path.c_str());
  std::fwrite(text.data(), 1, text.size(), out.stream());
  if (!out.commit()) build_error("error: can't write file: %s\n", path.c_str());
}

}  // namespace krel::build

// The order of the projects of one run: a walk of the [projects] sections
// from the top project down, each project file (by its real path) taken
// once, after the projects it names.
#include "projects.h"

#include <libgen.h>
#include <limits.h>
#include <stdlib.h>

#include <set>
#include <string_view>

#include "cfg.h"
#include "diag.h"
#include "make.h"

namespace krel::build {

namespace {

std::string folder_of(const std::string& path) {
  std::string copy = path;
  return ::dirname(copy.data());
}

// The path that tells two names of one file apart from two files.
std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

struct Walk {
  std::vector<ProjectRun> order;
  std::set<std::string> done;   // real paths of the projects in order
  std::vector<std::string> open;  // real paths of the projects being walked
};

void walk(const ProjectRun& run, Walk& w) {
  const std::string real = real_path(run.path);
  if (w.done.count(real) != 0) return;
  for (const std::string& o : w.open)
    if (o == real) build_error("error: project loop: %s\n", run.path.c_str());
  cfg_reset();
  cfg_process(run.path.c_str());
  // Named from both folders; read before the walk goes on, which reads
  // other project files over this one.
  std::vector<ProjectRun> needs;
  const std::string folder = folder_of(run.path), local = folder_of(run.local);
  const ProjectSection* section = get_section("projects", "");
  for (const ProjectKey* k = section ? section->keys : nullptr; k != nullptr; k = k->next)
    needs.push_back({build_resolve(folder, k->key), build_resolve(local, k->key)});
  w.open.push_back(real);
  for (const ProjectRun& need : needs) walk(need, w);
  w.open.pop_back();
  w.done.insert(real);
  w.order.push_back(run);
}

}  // namespace

std::vector<ProjectRun> projects_order(const char* top) {
  const std::string path = top;
  std::size_t slash = path.rfind('/');
  Walk w;
  walk({path, "./" + (slash == std::string::npos ? path : path.substr(slash + 1))}, w);
  return w.order;
}

void projects_load(const ProjectRun& run) {
  cfg_reset();
  cfg_process(run.path.c_str());
  build_set_path(run.path.c_str());
  read_config();
}

}  // namespace krel::build

// The make and clean commands of krelbuild: file names resolved against the
// project directory, program names built from sdk_path, the object list,
// and the plan of runs that make, build and ninja share.
#include "make.h"

#include <libgen.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cfg.h"
#include "diag.h"
#include "record.h"
#include "run.h"

namespace krel::build {

namespace {

std::string _path;               // the project directory
std::vector<std::string> _objs;  // object files in link order
std::string _prefix;             // sdk_path with its "/", or empty
bool _dump = false;
bool _optimize = false;          // every assembler gets -O
std::string _syntax;             // [config] syntax: the file lists' default
bool _verbose = false;
bool _verbose_option = false;    // -v on the command line

// The file lists in the order make and clean walk them.
constexpr std::string_view files_cpus[] = {"8080", "8085", "8086", "z80"};

// The syntax the assemblers read without -syntax.
constexpr std::string_view default_syntax = "krel";
// The syntaxes in which the fixed encodings are asked for with -O0 when
// optimize is off, as their own assemblers write it.
constexpr std::string_view fixed_with_o0[] = {"nasm"};

// One file list: [files:CPU], or [files:CPU:SYNTAX] with its syntax.
struct FileList {
  const ProjectSection* section;
  std::string_view syntax;
};

// The file lists of a processor, from the last one the project opens up
// (as the lines of a list are taken); a list that names no syntax has the
// [config] one.
std::vector<FileList> file_lists(std::string_view cpu) {
  std::vector<FileList> lists;
  for (const ProjectSection* s = _section; s != nullptr; s = s->next) {
    if (s->name != "files") continue;
    std::string_view sub = s->sub;
    std::size_t colon = sub.find(':');
    if (rtrim(sub.substr(0, colon)) != cpu) continue;
    std::string_view syntax = colon == std::string_view::npos ? std::string_view{} : ltrim(sub.substr(colon + 1));
    lists.push_back({s, syntax.empty() ? std::string_view(_syntax) : syntax});
  }
  return lists;
}

// Keys of file sections are cut to this many characters.
constexpr std::size_t key_max = 1000;

std::string resolve_in(std::string_view folder, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string resolve(std::string_view name) { return resolve_in(_path, name); }

std::string resolve_key(std::string_view key) { return build_resolve(_path, key); }

// Where the extension of path starts, or npos when it has none. Only the
// last path element counts: a dot in a directory name is no extension.
std::size_t ext_pos(std::string_view path) {
  std::size_t base = path.rfind('/');
  base = base == std::string_view::npos ? 0 : base + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= base) return std::string_view::npos;
  return dot;
}

std::string_view get_ext(std::string_view path) {
  std::size_t dot = ext_pos(path);
  return dot == std::string_view::npos ? std::string_view{} : path.substr(dot);
}

std::string remove_ext(std::string_view path) {
  return std::string(path.substr(0, ext_pos(path)));
}

void remove_file(const std::string& path) {
  // A file that is not there, or cannot go, is passed over; unlink and not
  // remove, which would also take an empty directory of that name.
  ::unlink(path.c_str());
}

void make_libs(const ProjectSection* section) {
  if (section == nullptr) return;
  for (const ProjectKey* k = section->keys; k != nullptr; k = k->next) _objs.push_back(resolve_key(k->key));
}

// The folders of [include], as -I arguments in the order they are written.
std::vector<std::string> include_args() {
  std::vector<std::string> args;
  const ProjectSection* section = get_section("include", "");
  for (const ProjectKey* k = section ? section->keys : nullptr; k != nullptr; k = k->next)
    args.insert(args.begin(), {"-I", resolve_key(k->key)});
  return args;
}

std::string config_message(std::string_view config) {
  return "error: link configuration not found: " + std::string(config) + "\n";
}

// Plans the assemblies of a files section; false when a source stops the
// plan (its step then holds the message).
bool make_files(const FileList& list, std::string_view cpu, Plan& plan, bool deps) {
  const ProjectSection* section = list.section;
  const std::string program = _prefix + "krelasm-" + std::string(cpu);
  bool o0 = false;
  for (std::string_view name : fixed_with_o0) o0 = o0 || list.syntax == name;
  const std::vector<std::string> includes = include_args();
  for (const ProjectKey* k = section->keys; k != nullptr; k = k->next) {
    Step& step = plan.assemblies.emplace_back();
    std::string source = resolve_key(k->key);
    std::string_view ext = get_ext(source);
    if (ext != ".s" && ext != ".S" && ext != ".asm" && ext != ".ASM") {
      step.error = "error: extension not supported: " + source + "\n";
      return false;
    }
    std::string base = remove_ext(source);
    step.program = program;
    step.source = source;
    step.object = base + ".obj";
    step.args = {"-o", step.object};
    if (!list.syntax.empty() && list.syntax != default_syntax) {
      step.args.emplace_back("-syntax");
      step.args.emplace_back(list.syntax);
    }
    if (_optimize) step.args.push_back("-O");
    else if (o0) step.args.push_back("-O0");
    if (_dump) {
      step.dump = base + ".dump";
      step.args.push_back("-dump");
      step.args.push_back(step.dump);
    }
    step.args.insert(step.args.end(), includes.begin(), includes.end());
    if (deps) {
      step.deps = step.object + ".d";
      step.args.push_back("-deps");
      step.args.push_back(step.deps);
    }
    step.args.push_back(source);
    _objs.push_back(step.object);
  }
  return true;
}

void require_link(const ProjectSection* section, std::string_view config) {
  if (section == nullptr) build_error("%s", config_message(config).c_str());
}

std::string output_path(std::string_view config) {
  std::string_view filename = get_value("link", config, "filename");
  return resolve(filename.empty() ? std::string_view("a.out") : filename);
}

void make_link(const ProjectSection* section, std::string_view config, Plan& plan) {
  Step& step = plan.link;
  if (section == nullptr) {
    step.error = config_message(config);
    return;
  }
  auto value = [&](std::string_view key) { return get_value("link", config, key); };
  std::string_view format = value("format");
  if (format.empty()) format = "bin";
  std::vector<std::string>& args = step.args;
  plan.output = output_path(config);
  if (format == "lib") {
    args.push_back(plan.output);
    args.insert(args.end(), _objs.begin(), _objs.end());
    step.program = _prefix + "krellib";
    return;
  }
  args.push_back("-o");
  args.push_back(plan.output);
  struct Option {
    std::string_view option, key;
    bool output;  // the value names a file the link writes
  };
  static constexpr Option options[] = {
      {"-text", "text", false}, {"-data", "data", false},   {"-bss", "bss", false}, {"-align", "align", false},
      {"-fill", "fill", false},
      {"-sym", "symbols", true}, {"-lst", "listing", true}, {"-map", "map", true},
  };
  for (const Option& o : options) {
    std::string_view v = value(o.key);
    if (v.empty()) continue;
    args.emplace_back(o.option);
    args.emplace_back(v);
    if (o.output) plan.side_outputs.emplace_back(v);
  }
  args.insert(args.end(), _objs.begin(), _objs.end());
  step.program = _prefix + "krellink-" + std::string(format);
}

void clean_files(const ProjectSection* section) {
  for (const ProjectKey* k = section->keys; k != nullptr; k = k->next) {
    std::string base = remove_ext(resolve_key(k->key));
    remove_file(base + ".obj");
    remove_file(base + ".obj.d");  // the dependency file of build
    if (_dump) remove_file(base + ".dump");
  }
}

void clean_link(const ProjectSection* section, std::string_view config) {
  require_link(section, config);
  remove_file(output_path(config));
  for (const char* key : {"symbols", "listing", "map"}) {
    std::string_view file = get_value("link", config, key);
    if (!file.empty()) remove_file(std::string(file));
  }
}

}  // namespace

std::string build_resolve(std::string_view folder, std::string_view key) {
  if (!key.empty() && key.front() == '/') return std::string(key);
  return resolve_in(folder, key.substr(0, key_max));
}

void build_set_path(const char* project_path) {
  std::string copy = project_path;
  _path = ::dirname(copy.data());
}

const std::string& build_path() { return _path; }
void build_set_folder(const std::string& folder) { _path = folder; }
void build_set_verbose() { _verbose_option = true; }
bool build_verbose() { return _verbose; }
const std::string& build_prefix() { return _prefix; }

void read_config() {
  std::string_view sdk = get_value("config", "", "sdk_path");
  _prefix = sdk;
  if (!_prefix.empty() && _prefix.back() != '/') _prefix += '/';
  _dump = get_value_bool("config", "", "dump");
  _optimize = get_value_bool("config", "", "optimize");
  _syntax = get_value("config", "", "syntax");
  _verbose = _verbose_option || get_value_bool("config", "", "verbose");
}

unsigned build_jobs() {
  std::string_view text = get_value("config", "", "jobs");
  if (text.empty()) return 0;
  unsigned jobs = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || jobs > 9999) {
      jobs = 0;
      break;
    }
    jobs = jobs * 10 + static_cast<unsigned>(c - '0');
  }
  if (jobs == 0) build_error("error: jobs value not valid: %s\n", std::string(text).c_str());
  return jobs;
}

Plan plan_make(std::string_view config, bool deps) {
  Plan plan;
  _objs.clear();
  make_libs(get_section("lib", "start"));
  make_libs(get_section("libs", "start"));
  for (std::string_view cpu : files_cpus)
    for (const FileList& list : file_lists(cpu))
      if (!make_files(list, cpu, plan, deps)) return plan;
  make_libs(get_section("lib", ""));
  make_libs(get_section("libs", ""));
  make_link(get_section("link", config), config, plan);
  plan.objects = _objs;
  return plan;
}

void build_make(std::string_view config) {
  Plan plan = plan_make(config, false);
  for (const Step& step : plan.assemblies) {
    if (!step.error.empty()) build_error("%s", step.error.c_str());
    run_program(step.program, step.args, _verbose);
  }
  if (!plan.link.error.empty()) build_error("%s", plan.link.error.c_str());
  run_program(plan.link.program, plan.link.args, _verbose);
}

void build_clean(const char* project, std::string_view config) {
  for (std::string_view cpu : files_cpus)
    for (const FileList& list : file_lists(cpu)) clean_files(list.section);
  clean_link(get_section("link", config), config);
  remove_file(record_path(project));
}

}  // namespace krel::build

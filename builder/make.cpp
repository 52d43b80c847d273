// The make and clean commands of krelbuild: file names resolved against the
// project directory, program names built from sdk_path, the object list.
#include "make.h"

#include <libgen.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cfg.h"
#include "diag.h"
#include "run.h"

namespace krel::build {

namespace {

std::string _path;               // the project directory
std::vector<std::string> _objs;  // object files in link order
std::string _prefix;             // sdk_path with its "/", or empty
bool _dump = false;
bool _verbose = false;

// The file lists in the order make and clean walk them.
constexpr std::string_view files_cpus[] = {"8080", "8085", "8086", "z80"};

// Keys of file sections are cut to this many characters.
constexpr std::size_t key_max = 1000;

void read_config() {
  std::string_view sdk = get_value("config", "", "sdk_path");
  _prefix = sdk;
  if (!_prefix.empty() && _prefix.back() != '/') _prefix += '/';
  _dump = get_value_bool("config", "", "dump");
  _verbose = get_value_bool("config", "", "verbose");
}

std::string resolve(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path = _path;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string resolve_key(std::string_view key) {
  if (!key.empty() && key.front() == '/') return std::string(key);
  return resolve(key.substr(0, key_max));
}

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

void make_files(const ProjectSection* section) {
  if (section == nullptr) return;
  const std::string program = _prefix + "krelasm-" + section->sub;
  const std::vector<std::string> includes = include_args();
  for (const ProjectKey* k = section->keys; k != nullptr; k = k->next) {
    std::string source = resolve_key(k->key);
    std::string_view ext = get_ext(source);
    if (ext != ".s" && ext != ".S") build_error("error: extension not supported: %s\n", source.c_str());
    std::string base = remove_ext(source);
    std::vector<std::string> args{"-o", base + ".obj"};
    if (_dump) {
      args.push_back("-dump");
      args.push_back(base + ".dump");
    }
    args.insert(args.end(), includes.begin(), includes.end());
    args.push_back(source);
    run_program(program, args, _verbose);
    _objs.push_back(base + ".obj");
  }
}

void require_link(const ProjectSection* section, std::string_view config) {
  if (section == nullptr)
    build_error("error: link configuration not found: %s\n", std::string(config).c_str());
}

std::string output_path(std::string_view config) {
  std::string_view filename = get_value("link", config, "filename");
  return resolve(filename.empty() ? std::string_view("a.out") : filename);
}

void make_link(const ProjectSection* section, std::string_view config) {
  require_link(section, config);
  auto value = [&](std::string_view key) { return get_value("link", config, key); };
  std::string_view format = value("format");
  if (format.empty()) format = "bin";
  std::vector<std::string> args;
  if (format == "lib") {
    args.push_back(output_path(config));
    args.insert(args.end(), _objs.begin(), _objs.end());
    run_program(_prefix + "krellib", args, _verbose);
    return;
  }
  args.push_back("-o");
  args.push_back(output_path(config));
  struct Option {
    std::string_view option, key;
  };
  static constexpr Option options[] = {
      {"-text", "text"}, {"-data", "data"}, {"-bss", "bss"}, {"-align", "align"}, {"-sym", "symbols"},
  };
  for (const Option& o : options) {
    std::string_view v = value(o.key);
    if (v.empty()) continue;
    args.emplace_back(o.option);
    args.emplace_back(v);
  }
  args.insert(args.end(), _objs.begin(), _objs.end());
  run_program(_prefix + "krellink-" + std::string(format), args, _verbose);
}

void clean_files(const ProjectSection* section) {
  if (section == nullptr) return;
  for (const ProjectKey* k = section->keys; k != nullptr; k = k->next) {
    std::string base = remove_ext(resolve_key(k->key));
    remove_file(base + ".obj");
    if (_dump) remove_file(base + ".dump");
  }
}

void clean_link(const ProjectSection* section, std::string_view config) {
  require_link(section, config);
  remove_file(output_path(config));
  std::string_view symbols = get_value("link", config, "symbols");
  if (!symbols.empty()) remove_file(std::string(symbols));
}

}  // namespace

void build_set_path(const char* project_path) {
  std::string copy = project_path;
  _path = ::dirname(copy.data());
}

void build_make(std::string_view config) {
  read_config();
  make_libs(get_section("lib", "start"));
  make_libs(get_section("libs", "start"));
  for (std::string_view cpu : files_cpus) make_files(get_section("files", cpu));
  make_libs(get_section("lib", ""));
  make_libs(get_section("libs", ""));
  make_link(get_section("link", config), config);
}

void build_clean(std::string_view config) {
  read_config();
  for (std::string_view cpu : files_cpus) clean_files(get_section("files", cpu));
  clean_link(get_section("link", config), config);
}

}  // namespace krel::build

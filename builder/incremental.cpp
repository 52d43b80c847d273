// The build command: assemblies run up to N at once, their messages printed
// whole in object-list order; a run is skipped when its outputs are newer
// than its inputs (an assembly's inputs come from its dependency file), or
// when its files and command are as the build record has them.
#include "incremental.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "make.h"
#include "record.h"
#include "run.h"

namespace krel::build {

namespace {

// The modification time of a file in nanoseconds, or none when it is not
// there.
std::optional<long long> mtime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::optional<std::string> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

// Why a run with these outputs and inputs must happen, or empty when every
// output is newer than every input. Equal times count as "not newer": the
// clock's step may hide which was written last.
std::string out_of_date(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
  std::optional<long long> oldest;
  const std::string* oldest_out = nullptr;
  for (const std::string& out : outputs) {
    std::optional<long long> t = mtime(out);
    if (!t) return out + " is missing";
    if (!oldest || *t < *oldest) {
      oldest = t;
      oldest_out = &out;
    }
  }
  for (const std::string& in : inputs) {
    std::optional<long long> t = mtime(in);
    if (!t) return in + " is missing";
    if (*t > *oldest) return in + " is newer";
    if (*t == *oldest) return in + " has the modification time of " + *oldest_out;
  }
  return {};
}

// The comment line that build adds to a dependency file after the run: the
// program and its arguments (backslashes and blanks behind a backslash), so
// that a changed option (optimize, include folders, dump) is seen.
constexpr std::string_view command_mark = "# krelbuild:";

std::string command_comment(const Step& step) {
  std::string line(command_mark);
  std::vector<std::string> words{step.program};
  words.insert(words.end(), step.args.begin(), step.args.end());
  for (const std::string& word : words) {
    line += ' ';
    for (char c : word) {
      if (c == '\\' || c == ' ') line += '\\';
      line += c;
    }
  }
  line += '\n';
  return line;
}

// The command line as the build record keeps it: the words joined by NUL,
// which no argument can hold.
std::string record_command(const std::string& program, const std::vector<std::string>& args) {
  std::string text = program;
  for (const std::string& arg : args) {
    text += '\0';
    text += arg;
  }
  return text;
}

std::vector<std::string> assembly_outputs(const Step& step) {
  std::vector<std::string> outputs{step.object};
  if (!step.dump.empty()) outputs.push_back(step.dump);
  return outputs;
}

// The inputs of an assembly as its dependency file names them, the source
// first; false when the file is missing, is not build's or not for step.
bool assembly_inputs(const Step& step, std::vector<std::string>& files, std::string& why) {
  std::optional<std::string> text = read_file(step.deps);
  if (!text) {
    why = "no dependency file " + step.deps;
    return false;
  }
  // The command comment is build's own last line; the rest is the rule.
  std::size_t mark = text->rfind(command_mark);
  if (mark == std::string::npos || (mark > 0 && (*text)[mark - 1] != '\n') ||
      text->compare(mark, std::string::npos, command_comment(step)) != 0) {
    why = "the command line changed";
    return false;
  }
  text->erase(mark);
  std::string target;
  if (!deps_parse(*text, target, files) || target != step.object) {
    why = "dependency file " + step.deps + " is not for " + step.object;
    return false;
  }
  // The source counts even when the dependency file leaves it out.
  files.insert(files.begin(), step.source);
  return true;
}

// Why an assembly must run, or empty when it can be skipped: by the times
// of its files, or by the build record. files gets the inputs that its
// dependency file names (none when that is not build's).
std::string assembly_reason(const Step& step, std::vector<std::string>& files, bool& recorded) {
  recorded = false;
  std::string why;
  if (!assembly_inputs(step, files, why)) {
    files.clear();
    return why;
  }
  std::vector<std::string> outputs = assembly_outputs(step);
  why = out_of_date(outputs, files);
  if (why.empty()) return why;
  outputs.insert(outputs.end(), files.begin(), files.end());
  if (record_matches(step.object, record_command(step.program, step.args), outputs)) {
    recorded = true;
    return {};
  }
  return why;
}

// The stamps of files taken now, before the run that reads them; a file
// that is not there is left out.
std::map<std::string, FileStamp> stamps_before(const std::vector<std::string>& files) {
  std::map<std::string, FileStamp> stamps;
  for (const std::string& f : files)
    if (std::optional<FileStamp> s = file_stamp(f)) stamps.emplace(f, *s);
  return stamps;
}

// Records a run that succeeded: the outputs as they are now, the inputs as
// they were before it started. A run during which an input changed, or one
// with a file that is gone, is not recorded.
void record_run(const std::string& key, const std::string& command, const std::vector<std::string>& outputs,
                const std::vector<std::string>& inputs, const std::map<std::string, FileStamp>& before) {
  std::vector<StampedFile> files;
  for (const std::string& out : outputs) {
    std::optional<FileStamp> now = file_stamp(out);
    if (!now) return;
    files.push_back({out, *now});
  }
  for (const std::string& in : inputs) {
    std::optional<FileStamp> now = file_stamp(in);
    if (!now) return;
    auto was = before.find(in);
    if (was != before.end() && !(was->second == *now)) return;
    files.push_back({in, was != before.end() ? was->second : *now});
  }
  record_put(key, command, std::move(files));
}

unsigned processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

// How many runs may go at once: each holds two descriptors for its output.
unsigned descriptor_room() {
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 1024;
  return lim.rlim_cur > 64 ? static_cast<unsigned>((lim.rlim_cur - 32) / 2) : 1;
}

// An unnamed temporary file that catches a program's output stream (in the
// system's temporary folder: the kit reads no environment variables).
int capture_file() {
  std::string path = P_tmpdir;
  path += "/krelbuild-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) build_error("error: can't create temporary file: %s\n", path.c_str());
  ::unlink(path.c_str());
  return fd;
}

std::string read_capture(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// One assembly of the build and what it will print.
struct Job {
  const Step* step = nullptr;
  std::string out, err;  // printed in list order, once the job is done
  pid_t pid = 0;
  int out_fd = -1, err_fd = -1;
  bool done = false;
  int status = 0;  // not 0: the job failed
  std::map<std::string, FileStamp> before;  // the inputs known at the start
};

// Starts the job, or finishes it at once when it is skipped or cannot run.
void job_start(Job& job, bool verbose) {
  const Step& step = *job.step;
  if (!step.error.empty()) {
    job.err = step.error;
    job.status = 1;
    job.done = true;
    return;
  }
  bool recorded = false;
  std::vector<std::string> known;
  std::string reason = assembly_reason(step, known, recorded);
  if (reason.empty()) {
    if (verbose)
      job.out = "skipped " + step.object +
                (recorded ? ": unchanged since the last build\n" : ": newer than " + step.source + " and what it includes\n");
    job.done = true;
    return;
  }
  // The files the last run read, stamped before this one can read them.
  if (known.empty()) known = {step.source};
  job.before = stamps_before(known);
  record_forget(step.object);
  if (verbose) job.out = command_line(step.program, step.args);
  // A dependency file is written only by a complete assembly, so a failed
  // one is never taken for up to date.
  ::unlink(step.deps.c_str());
  if (verbose) job.out.insert(0, "assembling " + step.object + ": " + reason + "\n");
  job.out_fd = capture_file();
  job.err_fd = capture_file();
  job.pid = spawn_program(step.program, step.args, job.out_fd, job.err_fd);
  if (job.pid == 0) {
    ::close(job.out_fd);
    ::close(job.err_fd);
    job.err = "error: can't run program: " + step.program + "\n";
    job.status = 1;
    job.done = true;
  }
}

void job_finish(Job& job, int wait_status) {
  job.out += read_capture(job.out_fd);
  job.err += read_capture(job.err_fd);
  ::close(job.out_fd);
  ::close(job.err_fd);
  job.status = program_status(wait_status);
  job.done = true;
  // Only to a dependency file that the program wrote.
  if (job.status != 0) return;
  int fd = ::open(job.step->deps.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  std::string line = command_comment(*job.step);
  bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!whole) {
    ::unlink(job.step->deps.c_str());
    return;
  }
  std::vector<std::string> inputs;
  std::string why;
  if (assembly_inputs(*job.step, inputs, why))
    record_run(job.step->object, record_command(job.step->program, job.step->args), assembly_outputs(*job.step),
               inputs, job.before);
}

// Waits until one of the running jobs ends and returns it; none when no
// program is left to wait for.
Job* wait_one(std::vector<Job>& jobs) {
  for (;;) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) return nullptr;
    for (Job& job : jobs)
      if (job.pid == pid && !job.done) {
        job_finish(job, status);
        return &job;
      }
  }
}

// Runs the assemblies; returns only when all succeeded.
void run_assemblies(const std::vector<Step>& steps, unsigned limit, bool verbose) {
  std::vector<Job> jobs(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) jobs[i].step = &steps[i];
  std::size_t next = 0, printed = 0;
  unsigned running = 0;
  bool failed = false;
  while (printed < jobs.size()) {
    while (!failed && running < limit && next < jobs.size()) {
      Job& job = jobs[next++];
      job_start(job, verbose);
      if (!job.done) ++running;
      else if (job.status != 0) failed = true;
    }
    // Print in list order what is done; the first failure in that order is
    // the one reported, after the runs still going have ended.
    while (printed < next && jobs[printed].done) {
      Job& job = jobs[printed++];
      write_all(stdout, job.out);
      write_all(stderr, job.err);
      if (job.status != 0) {
        while (running > 0 && wait_one(jobs) != nullptr) --running;
        record_save();
        build_exit(1);
      }
    }
    if (printed == jobs.size() || running == 0) continue;
    Job* ended = wait_one(jobs);
    if (ended == nullptr) {
      record_save();
      build_exit(1);
    }
    --running;
    if (ended->status != 0) failed = true;
  }
}

}  // namespace

bool deps_parse(std::string_view text, std::string& target, std::vector<std::string>& files) {
  target.clear();
  files.clear();
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, colon = false;
  auto end_word = [&] {
    if (in_word) words.push_back(word);
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\\' && (next == ' ' || next == '\t' || next == '#')) {
      word += next;
      in_word = true;
      ++i;
    } else if (c == '\\' && (next == '\n' || next == '\r')) {
      end_word();  // a continued line
      ++i;
      if (next == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '$' && next == '$') {
      word += '$';
      in_word = true;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      end_word();
    } else if (c == '\n') {
      end_word();
      // One rule only: what follows it may be nothing but blank lines.
      if (!words.empty()) {
        for (std::size_t j = i + 1; j < text.size(); ++j)
          if (text[j] != '\n' && text[j] != '\r' && text[j] != ' ' && text[j] != '\t') return false;
        break;
      }
    } else if (c == ':' && !colon && (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\0')) {
      end_word();
      if (words.size() != 1) return false;
      words.push_back(":");
      colon = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  if (words.size() < 2 || words[1] != ":") return false;
  target = words[0];
  files.assign(words.begin() + 2, words.end());
  return true;
}

void build_incremental(const char* project, std::string_view config) {
  unsigned limit = build_jobs();
  if (limit == 0) limit = processors();
  if (limit > descriptor_room()) limit = descriptor_room();
  const bool verbose = build_verbose();
  Plan plan = plan_make(config, true);
  record_open(project);
  run_assemblies(plan.assemblies, limit, verbose);
  record_save();
  const Step& link = plan.link;
  if (!link.error.empty()) build_error("%s", link.error.c_str());
  std::vector<std::string> outputs{plan.output};
  outputs.insert(outputs.end(), plan.side_outputs.begin(), plan.side_outputs.end());
  std::vector<std::string> inputs = plan.objects;
  inputs.emplace_back(project);
  std::string reason = out_of_date(outputs, inputs);
  if (reason.empty()) {
    if (verbose) write_all(stdout, "skipped " + plan.output + ": newer than every object and the project file\n");
    return;
  }
  const std::string command = record_command(link.program, link.args);
  std::vector<std::string> files = outputs;
  files.insert(files.end(), inputs.begin(), inputs.end());
  if (record_matches(plan.output, command, files)) {
    if (verbose) write_all(stdout, "skipped " + plan.output + ": unchanged since the last build\n");
    return;
  }
  if (verbose) write_all(stdout, "linking " + plan.output + ": " + reason + "\n");
  std::map<std::string, FileStamp> before = stamps_before(inputs);
  record_forget(plan.output);
  record_save();
  run_program(link.program, link.args, verbose);
  record_run(plan.output, command, outputs, inputs, before);
  record_save();
}

}  // namespace krel::build

#include "sandbox.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dbhost::hostile {

namespace fs = std::filesystem;

std::string dbhostProgram() { return DBHOST_PROGRAM; }
fs::path examplesDir() { return DBHOST_EXAMPLES; }
fs::path reportDefinition() { return DBHOST_REPORT; }

namespace {

std::string replaceAll(std::string text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "dbhost-hostile-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a sandbox directory");
  root_ = pattern;
  fs::create_directories(work());
  fs::create_directories(priv());
  fs::create_directories(files());
  // The first 40 addresses of the sample mailing and its rates.
  std::ifstream names(examplesDir() / "names.csv");
  std::string line, head;
  for (int i = 0; i < 41 && std::getline(names, line); ++i) head += line + "\n";
  write(files() / "names.csv", head);
  mustRun({"import", "{F}/names.csv", "{W}/NAMES.DB"});
  mustRun({"import", (examplesDir() / "rate.csv").string(), "{W}/RATE.DB", "--type", "FirstClassPresort=N",
           "--type", "NormalRate=N"});
  mustRun({"alias", "WORK", "{W}"});
}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

RunResult Sandbox::run(std::vector<std::string> args, std::string_view input) const {
  std::vector<std::string> argv = {dbhostProgram(), "--priv", priv().string()};
  for (auto& arg : args) {
    arg = replaceAll(std::move(arg), "{W}", work().string());
    arg = replaceAll(std::move(arg), "{P}", priv().string());
    arg = replaceAll(std::move(arg), "{F}", files().string());
    argv.push_back(std::move(arg));
  }
  const fs::path in = root_ / ".stdin", out = root_ / ".stdout", err = root_ / ".stderr";
  write(in, input);
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int i = 0; i < 3; ++i) dup2(fds[i], i);
    // A command that never ends (an endless statement) is killed, and is
    // seen to have died of a signal, rather than holding up the tests.
    alarm(kRunSeconds);
    execv(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read(out);
  result.err = read(err);
  for (const auto& f : {in, out, err}) fs::remove(f);
  return result;
}

void Sandbox::mustRun(std::vector<std::string> args) const {
  std::string shown;
  for (const auto& arg : args) shown += " " + arg;
  const RunResult result = run(std::move(args));
  if (result.exitCode != 0) throw std::runtime_error("dbhost" + shown + " failed: " + result.err);
}

void Sandbox::write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string Sandbox::read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> Sandbox::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".dbhost.lock") continue;
    files[fs::relative(entry.path(), root_).string()] = read(entry.path());
  }
  return files;
}

std::map<std::string, std::string> Sandbox::inputs() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(this->files())) {
    if (entry.is_regular_file()) files["files/" + entry.path().filename().string()] = read(entry.path());
  }
  for (const char* name : {"NAMES.DB", "RATE.DB"}) {
    if (fs::exists(work() / name)) files[std::string("work/") + name] = read(work() / name);
  }
  return files;
}

}  // namespace dbhost::hostile

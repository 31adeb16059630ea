// A sandbox for running the dbhost program on hostile input: a temporary
// directory with a working directory (work/, alias WORK, holding a small
// NAMES.DB and RATE.DB), a private directory (priv/) and a folder for input
// files (files/). It runs the program as a child process and takes snapshots
// of the files, so a test can say that a failed command changed nothing.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dbhost::hostile {

struct RunResult {
  int exitCode = -1;  // the program's exit status; 128 + N when killed by signal N
  std::string out;
  std::string err;
};

class Sandbox {
 public:
  // Makes the directories, imports the sample NAMES.DB and RATE.DB and
  // defines alias WORK. Throws std::runtime_error when that fails.
  Sandbox();
  // Removes the whole directory.
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path priv() const { return root_ / "priv"; }
  std::filesystem::path files() const { return root_ / "files"; }

  // Each command's time: past it the command is killed (SIGALRM).
  static constexpr unsigned kRunSeconds = 60;

  // Runs dbhost --priv PRIV with `args`, `input` on its standard input.
  // Each "{W}", "{P}" and "{F}" in an argument becomes the work, priv or
  // files directory.
  RunResult run(std::vector<std::string> args, std::string_view input = {}) const;
  // As run(), and throws std::runtime_error unless the command succeeds.
  void mustRun(std::vector<std::string> args) const;

  // Writes `bytes` to `file`, made anew.
  static void write(const std::filesystem::path& file, std::string_view bytes);
  static std::string read(const std::filesystem::path& file);

  // Every regular file under the sandbox with its bytes, lock files left out.
  std::map<std::string, std::string> snapshot() const;
  // The bytes of the inputs: NAMES.DB, RATE.DB and everything in files/.
  std::map<std::string, std::string> inputs() const;

 private:
  std::filesystem::path root_;
};

// The program, sample mailing and report definition of this build.
std::string dbhostProgram();
std::filesystem::path examplesDir();
std::filesystem::path reportDefinition();

}  // namespace dbhost::hostile

// The dbhost program run against the test server, for the tests of whole
// commands: a temporary folder of the test's own (its private directory
// among it), the program started there with its output and errors kept,
// and small files written for it. REQUIRES: DBHOST_PROGRAM names the
// program.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pg_test_server.h"

namespace dbhost::store::server::testing {

// How a run of the program ended: its exit status and what it wrote.
struct Ran {
  int status = -1;
  std::string out, err;
};

class ServerProgramTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "dbhost-srvcmd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  // Starts the program with `args` (--priv `priv` under the test's folder),
  // its output and errors into files named by `tag`; returns its process.
  pid_t start(const std::vector<std::string>& args, const std::string& tag, const std::string& priv = "priv") const {
    std::vector<std::string> all = {DBHOST_PROGRAM, "--priv", (root_ / priv).string()};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t child = ::fork();
    if (child == 0) {
      const int out = ::open((root_ / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open((root_ / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::setenv("PGPASSFILE", "/nonexistent", 1);  // no password of the user's reaches the test
      ::unsetenv("PGPASSWORD");
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return child;
  }
  // Waits for the process `child` started with `tag` and returns how it ended.
  Ran finish(pid_t child, const std::string& tag) const {
    int status = 0;
    ::waitpid(child, &status, 0);
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read(root_ / (tag + ".out")),
               read(root_ / (tag + ".err"))};
  }
  // Runs the program with `args` to its end.
  Ran dbhost(const std::vector<std::string>& args, const std::string& priv = "priv") const {
    return finish(start(args, "run", priv), "run");
  }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Writes `bytes` into the file `name` of the test's folder; returns its path.
  std::filesystem::path file(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    return root_ / name;
  }

  std::filesystem::path root_;
};

}  // namespace dbhost::store::server::testing

// The program's files as built and as installed: no run path that lets the
// loader take a library from the current directory or a relative folder,
// nothing installed that points into the build tree, and an installed
// program that finds objects only in --objects and its own folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "elf_run_path.h"

namespace dbhost::app_tests {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string text;  // standard output and error
};

Output shell(const std::string& command) {
  Output out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.text.append(buffer, n);
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::vector<std::string> linesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every run path entry of `file` is an absolute folder, and none lies in
// `forbidden` (when given).
void expectSafeRunPaths(const fs::path& file, const std::string& forbidden = {}) {
  const auto entries = elfRunPaths(file);
  ASSERT_TRUE(entries) << file << " is not an ELF file";
  for (const std::string& entry : *entries) {
    EXPECT_TRUE(!entry.empty() && entry[0] == '/') << file << ": run path entry \"" << entry << "\"";
    if (!forbidden.empty()) {
      EXPECT_NE(entry.rfind(forbidden, 0), 0u) << file << " looks into " << entry;
    }
  }
}

class ProgramFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new fs::path(fs::temp_directory_path() / ("dbhost_install_" + std::to_string(::getpid())));
    fs::remove_all(*prefix_);
    installed_ = shell("'" CMAKE_COMMAND "' --install '" DBHOST_BUILD_DIR "' --prefix '" + prefix_->string() + "'");
  }
  static void TearDownTestSuite() {
    fs::remove_all(*prefix_);
    delete prefix_;
  }
  // Runs the installed program; its library is found through the
  // environment, as the install's run path names the configured prefix.
  static Output installedDbhost(const std::string& args) {
    return shell("LD_LIBRARY_PATH='" + (*prefix_ / DBHOST_INSTALL_LIBDIR).string() + "' '" +
                 (*prefix_ / "bin" / "dbhost").string() + "' --priv '" + (*prefix_ / "priv").string() + "' " + args);
  }

  static fs::path* prefix_;
  static Output installed_;
};
fs::path* ProgramFiles::prefix_ = nullptr;
Output ProgramFiles::installed_;

TEST_F(ProgramFiles, BuiltBinariesHaveOnlyAbsoluteRunPaths) {
  const auto binaries = linesOf(DBHOST_BINARIES);
  ASSERT_EQ(binaries.size(), 5u);
  for (const std::string& file : binaries) {
    SCOPED_TRACE(file);
    expectSafeRunPaths(file);
  }
  // The build's program does find its library in the build tree.
  const auto entries = elfRunPaths(DBHOST_BUILD_PROGRAM);
  ASSERT_TRUE(entries && !entries->empty());
  EXPECT_EQ(entries->front(), DBHOST_BUILD_DIR "/host");
}

TEST_F(ProgramFiles, InstalledBinariesNeverPointIntoTheBuild) {
  ASSERT_EQ(installed_.status, 0) << installed_.text;
  int binaries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*prefix_)) {
    if (entry.is_symlink() || !entry.is_regular_file() || !elfRunPaths(entry.path())) continue;
    ++binaries;
    SCOPED_TRACE(entry.path().string());
    expectSafeRunPaths(entry.path(), DBHOST_BUILD_DIR);
  }
  EXPECT_GE(binaries, 4) << "the program, its library and the two scripts";
}

TEST_F(ProgramFiles, AnInstalledProgramSearchesOnlyOptionsAndItsOwnFolder) {
  ASSERT_EQ(installed_.status, 0) << installed_.text;
  // The one folder searched is the install's: not the build's, which holds
  // this build's scripts, nor a folder beside the program, where one is
  // planted.
  fs::create_directories(*prefix_ / "bin" / "objects");
  fs::copy_file(DBHOST_BUILD_DIR "/objects/MAILWIPE.so", *prefix_ / "bin" / "objects" / "PLANTED.so");
  const Output run = installedDbhost("run PLANTED");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.text.find("no script named PLANTED (searched " DBHOST_INSTALL_OBJECTS ")"), std::string::npos)
      << run.text;
  // Help says the order; --objects comes first.
  const Output help = installedDbhost("--help");
  EXPECT_NE(help.text.find("--objects folders in the order given, then the install's objects folder, " DBHOST_INSTALL_OBJECTS),
            std::string::npos)
      << help.text;
  EXPECT_EQ(help.text.find(DBHOST_BUILD_DIR), std::string::npos) << help.text;
  const fs::path objects = *prefix_ / DBHOST_INSTALL_LIBDIR / "dbhost" / "objects";
  const Output print = installedDbhost("--objects '" + objects.string() + "' print MAILSUMM -o out.pdf");
  EXPECT_NE(print.text.find("run `dbhost run MAILPREP` first"), std::string::npos) << print.text;
  // The build's program searches the build's folder.
  const Output built = shell("'" DBHOST_BUILD_PROGRAM "' --help");
  EXPECT_NE(built.text.find("this build's objects folder, " DBHOST_BUILD_DIR "/objects"), std::string::npos)
      << built.text;
}

}  // namespace
}  // namespace dbhost::app_tests

// The program's files as built and as installed: no run path that lets the
// loader take a library from the current directory or a relative folder
// (an entry is absolute or relative to the binary itself, $ORIGIN),
// nothing installed that points into the build tree, and an installed
// program that finds its library, its painting library and its objects
// from where it is installed, so that an install under a prefix given at
// install time, or moved afterwards, runs a mailing from any folder.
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

// Entry `entry` of `file`'s run path as the folder the loader searches:
// $ORIGIN is the file's own folder.
fs::path resolvedEntry(const fs::path& file, const std::string& entry) {
  constexpr std::string_view origin = "$ORIGIN";
  if (entry.rfind(origin, 0) != 0) return entry;
  return (fs::absolute(file).parent_path().string() + entry.substr(origin.size()));
}

// Every run path entry of `file` is an absolute folder or one relative to
// the file's own ($ORIGIN/...), and none lies in `forbidden` (when given).
void expectSafeRunPaths(const fs::path& file, const std::string& forbidden = {}) {
  const auto entries = elfRunPaths(file);
  ASSERT_TRUE(entries) << file << " is not an ELF file";
  for (const std::string& entry : *entries) {
    const bool fromOrigin = entry == "$ORIGIN" || entry.rfind("$ORIGIN/", 0) == 0;
    EXPECT_TRUE(!entry.empty() && (entry[0] == '/' || fromOrigin)) << file << ": run path entry \"" << entry << "\"";
    if (!forbidden.empty()) {
      const std::string folder = resolvedEntry(file, entry).lexically_normal().string();
      EXPECT_NE(folder.rfind(forbidden, 0), 0u) << file << " looks into " << folder;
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
  // Runs the installed program from the folder `from` (by default the
  // prefix), with nothing in the environment to find its library by.
  static Output installedDbhost(const std::string& args, const fs::path& from = {}) {
    const fs::path folder = from.empty() ? *prefix_ : from;
    return shell("cd '" + folder.string() + "' && env -u LD_LIBRARY_PATH '" + (*prefix_ / "bin" / "dbhost").string() +
                 "' --priv '" + (*prefix_ / "priv").string() + "' " + args);
  }
  static std::string head(const fs::path& file, std::size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    std::string text(bytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(bytes));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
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
  const fs::path objects = *prefix_ / DBHOST_INSTALL_LIBDIR / "dbhost" / "objects";
  const Output run = installedDbhost("run PLANTED");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.text.find("no script named PLANTED (searched " + objects.string() + ")"), std::string::npos)
      << run.text;
  // Help says the order; --objects comes first.
  const Output help = installedDbhost("--help");
  EXPECT_NE(help.text.find("--objects folders in the order given, then the install's objects folder, " + objects.string()),
            std::string::npos)
      << help.text;
  EXPECT_EQ(help.text.find(DBHOST_BUILD_DIR), std::string::npos) << help.text;
  const Output print = installedDbhost("--objects '" + objects.string() + "' print MAILSUMM -o out.pdf");
  EXPECT_NE(print.text.find("run `dbhost run MAILPREP` first"), std::string::npos) << print.text;
  // The build's program searches the build's folder.
  const Output built = shell("'" DBHOST_BUILD_PROGRAM "' --help");
  EXPECT_NE(built.text.find("this build's objects folder, " DBHOST_BUILD_DIR "/objects"), std::string::npos)
      << built.text;
}

TEST_F(ProgramFiles, TheInstalledProgramFindsItsLibraryRelativeToItself) {
  ASSERT_EQ(installed_.status, 0) << installed_.text;
  const fs::path program = *prefix_ / "bin" / "dbhost";
  const auto entries = elfRunPaths(program);
  ASSERT_TRUE(entries && entries->size() == 1u) << "one run path entry";
  EXPECT_EQ(entries->front().rfind("$ORIGIN/", 0), 0u) << entries->front();
  EXPECT_EQ(resolvedEntry(program, entries->front()).lexically_normal(),
            (*prefix_ / DBHOST_INSTALL_LIBDIR).lexically_normal());
  const Output version = installedDbhost("--version");
  EXPECT_EQ(version.status, 0) << version.text;
  EXPECT_NE(version.text.find("dbhost " DBHOST_VERSION), std::string::npos) << version.text;
}

// An install under a prefix given at install time runs a mailing and
// prints its summary and labels as PDF (through the painting library it
// loads) from another current directory; moved elsewhere afterwards, it
// still finds all of its parts.
TEST_F(ProgramFiles, AnInstallUnderAPrefixRunsAMailingFromAnotherFolder) {
  ASSERT_EQ(installed_.status, 0) << installed_.text;
  const fs::path work = *prefix_ / "mailing", elsewhere = *prefix_ / "elsewhere";
  fs::create_directories(work);
  fs::create_directories(elsewhere);
  {
    std::ifstream names(DBHOST_EXAMPLES "/names.csv");
    std::ofstream head(elsewhere / "names.csv");
    std::string line;
    for (int i = 0; i < 61 && std::getline(names, line); ++i) head << line << "\n";
  }
  const std::string w = "'" + work.string() + "'";
  for (const std::string& args :
       {"import names.csv " + w + "/NAMES.DB",
        "import '" DBHOST_EXAMPLES "/rate.csv' " + w + "/RATE.DB --type FirstClassPresort=N --type NormalRate=N",
        "run MAILPREP --set workdir=" + w + " --no-windows", std::string("print MAILSUMM -o summary.pdf"),
        std::string("print MAILLABL -o labels.pdf")}) {
    const Output step = installedDbhost(args, elsewhere);
    ASSERT_EQ(step.status, 0) << args << ":\n" << step.text;
  }
  EXPECT_EQ(head(elsewhere / "summary.pdf", 5), "%PDF-");
  EXPECT_EQ(head(elsewhere / "labels.pdf", 5), "%PDF-");

  // Moved: the program, its library, the painting library and the objects
  // still find each other.
  const fs::path moved = prefix_->string() + "-moved";
  fs::remove_all(moved);
  fs::rename(*prefix_, moved);
  const Output print = shell("cd '" + moved.string() + "/elsewhere' && env -u LD_LIBRARY_PATH '" + moved.string() +
                             "/bin/dbhost' --priv '" + moved.string() + "/priv' print MAILLABL --set workdir='" +
                             moved.string() + "/mailing' -o moved.pdf");
  fs::rename(moved, *prefix_);
  ASSERT_EQ(print.status, 0) << print.text;
  EXPECT_EQ(head(elsewhere / "moved.pdf", 5), "%PDF-");
}

}  // namespace
}  // namespace dbhost::app_tests

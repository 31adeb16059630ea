// A set of staged files: all put in place by commit(), or none when any
// step fails, with the files they were to replace as they were and nothing
// temporary left.
#include "file/staged_file_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"

namespace dbhost::file {
namespace {

namespace fs = std::filesystem;

class StagedSet : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("staged_file_set_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Pages 1 and 2 are there from an earlier print; 3 to 5 are new.
    std::ofstream(page(1)) << "old 1";
    std::ofstream(page(2)) << "old 2";
    fs::permissions(page(2), fs::perms::owner_read | fs::perms::owner_write);
    before_ = contents();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path page(std::uint32_t number) const { return dir_ / ("p-" + std::to_string(number) + ".png"); }
  StagedFileSet::TargetOf pages() const {
    return [this](std::uint32_t number) { return page(number); };
  }

  // Every name in the folder with what it holds.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      found[entry.path().filename().string()] = fs::is_directory(entry.path()) ? "(folder)" : bytes.str();
    }
    return found;
  }

  // Writes pages 1 to 5 through `files` and commits them.
  void writeFive(FileSystem& files) {
    StagedFileSet set(files, pages());
    for (std::uint32_t n = 1; n <= 5; ++n) set.add(n).writeAll("new " + std::to_string(n));
    set.commit();
  }

  fs::path dir_;
  std::map<std::string, std::string> before_;
};

TEST_F(StagedSet, CommitPutsEveryFileInPlaceKeepingPermissions) {
  FaultyFileSystem files;
  writeFive(files);
  std::map<std::string, std::string> expected;
  for (int n = 1; n <= 5; ++n) expected["p-" + std::to_string(n) + ".png"] = "new " + std::to_string(n);
  EXPECT_EQ(contents(), expected);
  EXPECT_EQ(fs::status(page(2)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Each file synced, then the folder once, not once a file.
  EXPECT_EQ(files.syncs(), 6);
}

TEST_F(StagedSet, AFailureAtAnyStepLeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    Faults faults;
  };
  const Case cases[] = {
      {"the disk fills writing the third file", {.failWriteAt = 3}},
      {"the second file's sync fails", {.failSyncAt = 2}},
      {"the last file's sync fails, in commit", {.failSyncAt = 5}},
      {"the first rename fails", {.failRenameAt = 1}},
      {"the fourth rename fails, three files in place", {.failRenameAt = 4}},
      {"the folder's sync fails, every file in place", {.failSyncAt = 6}},
  };
  for (const Case& c : cases) {
    FaultyFileSystem files(c.faults);
    EXPECT_THROW(writeFive(files), Error) << c.what;
    EXPECT_EQ(contents(), before_) << c.what;
  }
}

TEST_F(StagedSet, ASetNotCommittedLeavesNothing) {
  {
    StagedFileSet set(realFileSystem(), pages());
    set.add(1).writeAll("new 1");
    set.add(3).writeAll("new 3");
  }
  EXPECT_EQ(contents(), before_);
}

// A page whose name is a link replaces the file it names, in another
// folder of the same file system or on another file system (memory's, where
// the machine has one), and keeps the link; a failed commit keeps that file.
TEST_F(StagedSet, ALinkToAFileReplacesThatFileAndKeepsTheLink) {
  std::vector<fs::path> places{dir_ / "elsewhere"};
  struct stat here {}, shm {};
  if (::stat("/dev/shm", &shm) == 0 && ::stat(dir_.c_str(), &here) == 0 && shm.st_dev != here.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    places.push_back(fs::path("/dev/shm") / ("staged_file_set_" + std::to_string(::getpid())));
  }
  for (const fs::path& elsewhere : places) {
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere / "kept.png") << "old";
    fs::remove(page(3));
    fs::create_symlink(elsewhere / "kept.png", page(3));
    const auto read = [&] {
      std::ifstream in(elsewhere / "kept.png");
      std::string text;
      std::getline(in, text);
      return text;
    };
    FaultyFileSystem failing({.failRenameAt = 4});
    EXPECT_THROW(writeFive(failing), Error) << elsewhere;
    EXPECT_EQ(read(), "old") << elsewhere;
    writeFive(realFileSystem());
    EXPECT_TRUE(fs::is_symlink(page(3))) << elsewhere;
    EXPECT_EQ(read(), "new 3") << elsewhere;
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1) << elsewhere;
    fs::remove_all(elsewhere);
  }
}

TEST_F(StagedSet, RefusesWhatMustNotBeReplacedNamingIt) {
  fs::create_directory(page(3));
  std::ofstream(page(4)) << std::string("SQLite format 3\0", 16) << "a table";
  before_ = contents();
  for (const std::uint32_t refused : {3u, 4u}) {
    StagedFileSet set(realFileSystem(), pages());
    set.add(1).writeAll("new 1");
    try {
      set.add(refused);
      ADD_FAILURE() << refused << " was taken";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(page(refused).string()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(contents(), before_);
}

}  // namespace
}  // namespace dbhost::file

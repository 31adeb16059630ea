// Outputs the user names: written whole through a temporary of their own,
// never through a planted link, devices and pipes directly, tables never
// replaced.
#include "file/user_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "dbhost/error.h"
#include "file/posix_file_system.h"

namespace dbhost::file {
namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own that starts empty, so names() can be compared with the
// exact set of entries expected and a leftover temporary shows up as one name too many.
class UserOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
    // afterwards it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "dbhost-out-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads to end of file, which on a pipe comes only when the last writer has closed its end. A
    // file that cannot be opened reads as "".
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lists links by their own names, dangling ones included, along with names that begin with a
  // dot.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename().string());
    return found;
  }
  static void write(UserOutput& out, const std::string& text) { out.out().writeAll(text); }

  fs::path dir_;
};

TEST_F(UserOutputTest, ReplacesAFileWholeAndNeverThroughAPlantedLink) {
  const fs::path target = dir_ / "out.csv";
  const fs::path victim = dir_ / "victim";
  writeFile(target, "old\n");
  writeFile(victim, "precious\n");
  ::chmod(target.c_str(), 0640);
  // Links where a fixed temporary name would be.
  fs::create_symlink(victim, dir_ / "out.csv.partial");
  fs::create_symlink(victim, dir_ / ".out.csv.partial");
  {
    // The block destroys the output before the directory is listed, so whatever its destructor
    // failed to remove would be seen.
    UserOutput out(realFileSystem(), target);
    write(out, "new\n");
    EXPECT_EQ(readFile(target), "old\n") << "the target changes only when finished";
    out.finish();
  }
  EXPECT_EQ(readFile(target), "new\n");
  EXPECT_EQ(readFile(victim), "precious\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 0640 differs from 0600 and 0644, the modes a new file commonly gets, so a match points to the
  // mode having been carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";
  EXPECT_EQ(names(), (std::set<std::string>{"out.csv", "victim", "out.csv.partial", ".out.csv.partial"}));
}

TEST_F(UserOutputTest, WithoutCommitTheTargetStaysAndNothingIsLeft) {
  writeFile(dir_ / "keep.csv", "old\n");
  {
    // Neither output is finished: one has an old file to keep, the other a target that must not
    // come into being.
    UserOutput out(realFileSystem(), dir_ / "keep.csv");
    write(out, "half");
    UserOutput fresh(realFileSystem(), dir_ / "new.csv");
    write(fresh, "half");
  }
  EXPECT_EQ(readFile(dir_ / "keep.csv"), "old\n");
  EXPECT_EQ(names(), (std::set<std::string>{"keep.csv"}));
}

TEST_F(UserOutputTest, ALinkToAFileReplacesThatFileAndKeepsTheLink) {
  fs::create_directory(dir_ / "real");
  writeFile(dir_ / "real" / "list.csv", "old\n");
  fs::create_symlink(dir_ / "real" / "list.csv", dir_ / "link.csv");
  UserOutput out(realFileSystem(), dir_ / "link.csv");
  write(out, "new\n");
  out.finish();
  // is_symlink looks at the link itself. A rename onto link.csv would have turned it into a plain
  // file and left list.csv with the old text.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(readFile(dir_ / "real" / "list.csv"), "new\n");
}

TEST_F(UserOutputTest, DevicesAndPipesAreWrittenDirectly) {
  {
    UserOutput out(realFileSystem(), "/dev/null");
    write(out, "gone\n");
    out.finish();
  }
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for writing waits for a reader, so the reader needs its own thread, started
  // before the output is opened.
  std::thread reader([&] { received = readFile(fifo); });
  {
    UserOutput out(realFileSystem(), fifo);
    write(out, "through the pipe\n");
    out.finish();
  }
  // The thread fills received, so it must have ended before the text is compared.
  reader.join();
  EXPECT_EQ(received, "through the pipe\n");
  EXPECT_EQ(names(), (std::set<std::string>{"pipe"}));
}

TEST_F(UserOutputTest, AFailedWriteIsReportedWithItsReason) {
  UserOutput out(realFileSystem(), "/dev/full");  // every write fails as on a full disk
  try {
    write(out, "lost\n");
    // The error may surface at the write or only here, so both calls stand inside the try.
    out.finish();
    FAIL() << "a failed write was finished";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
        << e.what();
  }
}

TEST_F(UserOutputTest, RefusesWhatMustNotBeReplaced) {
  // The length is given because the text holds a zero byte: 15 characters, the zero and 10 more
  // make 26. Without it the string would stop at the zero and lack the full 16-byte SQLite header.
  writeFile(dir_ / "NAMES.DB", std::string("SQLite format 3\0 and pages", 26));
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.csv");
  const struct {
    fs::path target;
    std::string fragment;
  } cases[] = {
      {dir_ / "NAMES.DB", "is a table"},
      {dir_ / "folder", "is not a file"},
      {dir_ / "missing" / "out.csv", "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      // The refusal has to come from the constructor, before a byte is written.
      UserOutput out(realFileSystem(), c.target);
      ADD_FAILURE() << "opened " << c.target;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.target.filename().string()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(readFile(dir_ / "NAMES.DB").substr(0, 15), "SQLite format 3");
  // No "missing" here: the absent parent directory is not created either.
  EXPECT_EQ(names(), (std::set<std::string>{"NAMES.DB", "folder", "dangling.csv"}));
  // A link to nothing is replaced by the file itself, never followed.
  UserOutput out(realFileSystem(), dir_ / "dangling.csv");
  write(out, "new\n");
  out.finish();
  EXPECT_FALSE(fs::is_symlink(dir_ / "dangling.csv"));
  // Writing through the link would have created this file.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

}  // namespace
}  // namespace dbhost::file

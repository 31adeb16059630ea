// Flushes put off to the end of a scope: nothing reaches the disk's flush
// inside it, everything the scope wrote is flushed, each file and then each
// folder, at its end, and outside it every step flushes as it returns.
#include "file/deferred_durability.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbhost/error.h"
#include "file/staged_file.h"
#include "store/sqlite_db.h"
#include "tests/file/read_all.h"
#include "tests/file/recording_file_system.h"

namespace dbhost::file {
namespace {

namespace fs = std::filesystem;

class DeferredDurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("deferred_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(inside_);
    fs::create_directories(outside_);
    inside_ = fs::canonical(inside_);
    outside_ = fs::canonical(outside_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void writeWhole(FileSystem& files, const fs::path& target, const std::string& text) {
    StagedFile staged(files, target);
    staged.out().writeAll(text);
    staged.commit();
  }

  fs::path root_ = fs::temp_directory_path() / ("deferred_" + std::to_string(::getpid()));
  fs::path inside_ = root_ / "work";
  fs::path outside_ = root_ / "elsewhere";
  testing::RecordingFileSystem disk_;
};

TEST_F(DeferredDurabilityTest, OutsideAScopeEveryStepFlushesAsItReturns) {
  DeferredDurability files(disk_);
  writeWhole(files, inside_ / "A.DB", "a");
  const std::vector<std::string> steps = disk_.steps();
  ASSERT_EQ(steps.size(), 2u) << ::testing::PrintToString(steps);
  EXPECT_EQ(steps[0].rfind("fsync " + (inside_ / ".A.DB.").string(), 0), 0u) << steps[0];  // the temporary
  EXPECT_EQ(steps[1], "fsync " + inside_.string());
  files.startWriteback(inside_ / "A.DB");
  EXPECT_EQ(disk_.steps().back(), "writeback " + (inside_ / "A.DB").string());
  EXPECT_FALSE(files.defersFlushOf(inside_ / "A.DB"));
}

// The files a scope wrote reach the disk's flush only at its end, by the
// names they ended under, then the folder; a file removed meanwhile is not
// flushed, and a folder outside the scope is flushed at once all along.
TEST_F(DeferredDurabilityTest, AScopeFlushesWhatItWroteAtItsEndFilesFirst) {
  writeWhole(realFileSystem(), inside_ / "MAIL.DB", "old");
  DeferredDurability files(disk_);
  files.begin({inside_});
  writeWhole(files, inside_ / "MAIL.DB", "new");
  writeWhole(files, inside_ / "GONE.DB", "x");
  files.remove(inside_ / "GONE.DB");
  writeWhole(files, inside_ / "CAT.DB", "cat");
  files.sync(inside_ / "CAT.DB");  // recorded once however often it is asked
  files.startWriteback(inside_ / "CAT.DB");
  EXPECT_TRUE(files.defersFlushOf(root_ / "work" / "." / "CAT.DB"));
  EXPECT_EQ(disk_.steps(), (std::vector<std::string>{"exchange MAIL.DB"}));  // no flush, no writeback
  EXPECT_EQ(readAll(inside_ / "MAIL.DB"), "new");
  EXPECT_FALSE(fs::exists(inside_ / "GONE.DB"));

  writeWhole(files, outside_ / "REPORT.TXT", "r");
  const std::vector<std::string> outside = disk_.steps();
  ASSERT_EQ(outside.size(), 3u);
  EXPECT_EQ(outside[2], "fsync " + outside_.string());

  disk_.clear();
  files.finish();
  EXPECT_EQ(disk_.steps(), (std::vector<std::string>{"fsync " + (inside_ / "CAT.DB").string(),
                                                     "fsync " + (inside_ / "MAIL.DB").string(),
                                                     "fsync " + inside_.string()}));
  EXPECT_FALSE(files.open());
  for (const auto& entry : fs::directory_iterator(inside_)) {
    EXPECT_TRUE(entry.path().filename() == "MAIL.DB" || entry.path().filename() == "CAT.DB") << entry.path();
  }
  disk_.clear();
  files.sync(inside_ / "CAT.DB");  // the scope is over
  EXPECT_EQ(disk_.steps(), (std::vector<std::string>{"fsync " + (inside_ / "CAT.DB").string()}));
}

TEST_F(DeferredDurabilityTest, AFailedFlushAtTheEndThrowsAndKeepsTheScopeOpen) {
  DeferredDurability files(disk_);
  files.begin({inside_});
  writeWhole(files, inside_ / "A.DB", "a");
  writeWhole(files, inside_ / "B.DB", "b");
  disk_.failFlushOf("B.DB");
  try {
    files.finish();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("the disk reported an error"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(files.open());
  disk_.failFlushOf("");
  disk_.clear();
  files.finish();  // what is left: B.DB and the folder
  EXPECT_EQ(disk_.steps(), (std::vector<std::string>{"fsync " + (inside_ / "B.DB").string(),
                                                     "fsync " + inside_.string()}));
}

// SQLite's syncs of a file changed in place: off, and the file flushed at
// the end, inside a scope; as asked outside it.
TEST_F(DeferredDurabilityTest, SqliteWritesAScopesFileWithoutSyncsAndTheScopeFlushesIt) {
  const fs::path table = inside_ / "T.DB";
  store::Database db(table, store::Database::Mode::Create);
  DeferredDurability files(disk_);
  store::setSyncs(db, "main", table, "FULL");
  EXPECT_EQ(db.queryInt("PRAGMA main.synchronous"), 2);
  files.begin({inside_});
  store::setSyncs(db, "main", table, "NORMAL");
  EXPECT_EQ(db.queryInt("PRAGMA main.synchronous"), 0);
  store::setSyncs(db, "main", outside_ / "U.DB", "NORMAL");
  EXPECT_EQ(db.queryInt("PRAGMA main.synchronous"), 1);
  db.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  files.finish();
  EXPECT_EQ(disk_.steps(), (std::vector<std::string>{"fsync " + table.string(), "fsync " + inside_.string()}));
}

// Swapping a file in replaces the target whole and leaves no second name;
// with no target it is a rename.
TEST_F(DeferredDurabilityTest, SwapInReplacesTheTargetOrPutsTheFileInPlace) {
  PosixFileSystem posix;
  for (const bool targetThere : {true, false}) {
    SCOPED_TRACE(targetThere ? "over a file" : "no file there");
    const fs::path target = inside_ / "T.DB", from = inside_ / ".T.DB.partial";
    fs::remove(target);
    if (targetThere) std::ofstream(target) << "old";
    std::ofstream(from) << "new";
    posix.swapIn(from, target);
    EXPECT_EQ(readAll(target), "new");
    EXPECT_FALSE(fs::exists(from));
  }
}

}  // namespace
}  // namespace dbhost::file

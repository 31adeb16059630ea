// Staged table files: nothing changes until commit; stale partial files of
// dead processes are removed; a process killed while sorting leaves the
// table as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbhost/error.h"
#include "store/fast/file_disposal.h"
#include "store/staged_table.h"
#include "store/table_format.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

using Staged = StoreTest;

TEST_F(Staged, TargetChangesOnlyOnCommitAndAnAbandonedStageLeavesNothing) {
  const auto file = makeTable("T.DB", addressSchema(), {{"old", "", ""}});
  const std::string before = readBytes(file);
  {
    StagedTable staged(file, {{"Other", FieldType::number()}});
    EXPECT_EQ(staged.path().filename().string(), ".T.DB." + std::to_string(::getpid()) + ".partial");
    EXPECT_TRUE(fs::exists(staged.path()));
    EXPECT_EQ(readBytes(file), before);
  }
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
  {
    StagedTable staged(file, {{"Other", FieldType::number()}});
    staged.commit();
  }
  EXPECT_EQ(catalog().schema(file), (Schema{{"Other", FieldType::number()}}));
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

TEST_F(Staged, StalePartialsOfDeadProcessesAreRemoved) {
  const auto file = table("T.DB");
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path stale = work() / (".T.DB." + std::to_string(dead) + ".partial");
  const fs::path live = work() / (".T.DB." + std::to_string(::getppid()) + ".partial");  // our parent lives
  const fs::path otherTable = work() / (".U.DB." + std::to_string(dead) + ".partial");
  for (const auto& p : {stale, live, otherTable}) writeBytes(p, "partial");
  catalog().create(file, addressSchema());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(otherTable));
}

TEST_F(Staged, AReplacedFileIsFreedInTheBackgroundAndNothingIsLeft) {
  const auto file = makeTable("T.DB", addressSchema(), {{"old", "", ""}});
  const std::string before = readBytes(file);
  {
    FileDisposal disposal;
    const int held = ::open(file.c_str(), O_RDONLY);  // a reader of the old file keeps reading it
    ASSERT_GE(held, 0);
    for (int round = 0; round < 3; ++round) {
      StagedTable staged(file, {{"Other", FieldType::number()}});
      staged.commit(&disposal);
      // The old file has no name left at any moment.
      EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
    }
    std::string old(before.size(), '\0');
    EXPECT_EQ(::pread(held, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
    EXPECT_EQ(old, before);
    ::close(held);
  }
  EXPECT_EQ(catalog().schema(file), (Schema{{"Other", FieldType::number()}}));
  FileDisposal idle;  // a disposal given nothing starts no thread and ends at once
}

TEST_F(Staged, KillDuringSortLeavesTheTableAsBeforeOrAfter) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> unsorted, sorted;
  for (int i = 0; i < 2000; ++i) {
    rows.push_back({"N" + std::to_string(i), std::to_string(i), ""});
    unsorted.push_back(std::to_string(i));
  }
  sorted = unsorted;
  std::sort(sorted.begin(), sorted.end());
  const auto file = makeTable("T.DB", addressSchema(), rows);
  for (int delayUs : {0, 300, 1000, 3000, 10000}) {
    catalog().locks().releaseAll();
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        AliasRegistry childAliases(aliases().privDir());
        Catalog child(childAliases);
        for (;;) {
          child.sort(file, {"Name"});
          child.sort(file, {"Zip"});
        }
      } catch (...) {
      }
      ::_exit(1);
    }
    ::usleep(static_cast<useconds_t>(delayUs));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    SCOPED_TRACE(delayUs);
    EXPECT_EQ(integrity(file), "ok");
    const auto zips = column(file, "Zip");
    EXPECT_TRUE(zips == unsorted || zips == sorted);
  }
  catalog().sort(file, {"Zip"});  // the next staging removes the killed runs' partial files
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

}  // namespace
}  // namespace dbhost::store::testing

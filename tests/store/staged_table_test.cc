// Staged table files: nothing changes until commit; stale partial files of
// dead processes are removed; a process killed while sorting leaves the
// table as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"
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
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(file)), (Schema{{"Other", FieldType::number()}}));
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

// Whoever takes a directory's write lock clears the partial files that
// killed processes left there, of any table, with their side files; a live
// process's files and files of other shapes stay.
TEST_F(Staged, PartialsOfDeadProcessesGoWhenADirectoryIsWritten) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead);
  const std::string live = std::to_string(::getppid());  // our parent lives
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {".MAIL.DB." + d + ".partial", false},
      {".MAIL.DB." + d + ".partial-journal", false},
      {".CAT1.DB." + d + ".partial", false},
      {".MAIL.DB." + live + ".partial", true},
      {"MAIL.DB." + d + ".partial", true},
      {".MAIL.DB." + d + "x.partial", true},
      {".MAIL.DB." + d + ".tmp", true},
  };
  const fs::path priv = aliases().privDir();
  for (const auto& c : cases) {
    writeBytes(work() / c.name, "partial");
    writeBytes(priv / c.name, "partial");
  }
  catalog().locks().releaseAll();
  catalog().create(catalog().locationOfFile(table("T.DB")), addressSchema());
  catalog().create(catalog().resolve(":PRIV:ANSWER.DB"), addressSchema());
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(work() / c.name), c.stays) << c.name;
    EXPECT_EQ(fs::exists(priv / c.name), c.stays) << "PRIV " << c.name;
  }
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
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(file)), (Schema{{"Other", FieldType::number()}}));
  FileDisposal idle;  // a disposal given nothing starts no thread and ends at once
}

// The threads of this process, from its task list.
size_t threadCount() {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
  return n;
}

TEST_F(Staged, ThePlainWriterStartsNoThreadAndEarlyWritebackOne) {
  const auto file = table("T.DB");
  // A thread started and ended first: a runtime that starts a helper of its
  // own at the first thread (ThreadSanitizer's) has it running before the
  // count.
  std::thread([] {}).join();
  const size_t before = threadCount();
  {
    StagedTable plain(file, addressSchema());
    EXPECT_EQ(threadCount(), before);
    plain.commit();
    EXPECT_EQ(threadCount(), before);
  }
  {
    StagedTable early(file, addressSchema(), StagedTable::Writer::EarlyWriteback);
    EXPECT_EQ(threadCount(), before + 1);
    early.writeBackEarly();  // already started: still one
    EXPECT_EQ(threadCount(), before + 1);
    early.commit();
    EXPECT_EQ(threadCount(), before);
  }
  {
    StagedTable later(file, addressSchema());
    later.writeBackEarly();
    EXPECT_EQ(threadCount(), before + 1);
  }
  EXPECT_EQ(threadCount(), before);
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

// Tables committed together are renamed in the order given; one that cannot
// be renamed stops the rest, which stay as they were.
TEST_F(Staged, TablesCommittedTogetherStopAtTheFirstThatFails) {
  const Schema other{{"Other", FieldType::number()}};
  const auto a = makeTable("A.DB", addressSchema(), {{"a", "", ""}});
  const auto c = makeTable("C.DB", addressSchema(), {{"c", "", ""}});
  {
    StagedTable sa(a, other), sc(c, other);
    StagedTable::commitAll({&sa, nullptr, &sc});
  }
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(a)), other);
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(c)), other);

  const auto b = work() / "B.DB";
  const auto a2 = makeTable("A.DB", addressSchema(), {{"a", "", ""}});
  const auto c2 = makeTable("C.DB", addressSchema(), {{"c", "", ""}});
  const std::string c2Before = readBytes(c2);
  {
    StagedTable sa(a2, other), sb(b, other), sc(c2, other);
    fs::create_directories(b / "x");  // a folder in its place, which no rename replaces
    EXPECT_THROW(StagedTable::commitAll({&sa, &sb, &sc}), Error);
  }
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(a2)), other);
  EXPECT_EQ(readBytes(c2), c2Before);
  fs::remove_all(b);
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"A.DB", "C.DB"}));
}

// Every step of a commit together is the file system's: one flush per file,
// one per directory, and when the directory's flush fails the error says
// that the new tables are in place.
TEST_F(Staged, TablesCommittedTogetherFlushTheirDirectoryOnceThroughTheFileLayer) {
  const Schema other{{"Other", FieldType::number()}};
  const auto a = makeTable("A.DB", addressSchema(), {{"a", "", ""}});
  const auto b = makeTable("B.DB", addressSchema(), {{"b", "", ""}});
  file::FaultyFileSystem files;
  constexpr auto kPlain = StagedTable::Writer::Plain;
  {
    StagedTable sa(a, other, kPlain, files), sb(b, other, kPlain, files);
    files.arm({});
    StagedTable::commitAll({&sa, &sb});
  }
  EXPECT_EQ(files.syncs(), 3);
  EXPECT_EQ(files.renames(), 2);
  {
    StagedTable sa(a, addressSchema(), kPlain, files), sb(b, addressSchema(), kPlain, files);
    files.arm({.failSyncAt = 3});
    try {
      StagedTable::commitAll({&sa, &sb});
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("in place"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(a)), addressSchema());
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(b)), addressSchema());
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"A.DB", "B.DB"}));
}

// A staged table of a structure made before in this process is written as
// the bytes of that empty table: the same bytes as SQLite made, a table that
// fills and reads as any other; its write goes through the file layer, so a
// full disk there is an error that leaves no partial file.
TEST_F(Staged, AStructureMadeBeforeGivesTheSameEmptyFileThroughTheFileLayer) {
  // A structure no other test makes, so that its first table is SQLite's.
  const Schema shape{{"Only here", FieldType::alpha(7)}, {"Sum", FieldType::money()}};
  const auto bytesOfEmpty = [&](const std::string& name, file::FileSystem& files) {
    StagedTable staged(work() / name, shape, StagedTable::Writer::Plain, files);
    staged.commit();
    return readBytes(work() / name);
  };
  file::FaultyFileSystem files;
  const std::string first = bytesOfEmpty("FIRST.DB", files);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(bytesOfEmpty("SECOND.DB", files), first);

  {
    StagedTable staged(work() / "FILLED.DB", shape, StagedTable::Writer::Plain, files);
    Database db = staged.open();
    db.exec("INSERT INTO records(_pos, \"Only here\", \"Sum\") VALUES (1024, 'x', 5)");
    db.close();
    staged.commit();
  }
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(work() / "FILLED.DB")), shape);
  Database check(work() / "FILLED.DB", Database::Mode::ReadOnly);
  EXPECT_EQ(check.queryInt("SELECT count(*) FROM records"), 1);

  files.arm({.failWriteAt = 1});
  try {
    StagedTable staged(work() / "FULL.DB", shape, StagedTable::Writer::Plain, files);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("the disk is full"), std::string::npos) << e.what();
  }
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"FILLED.DB", "FIRST.DB", "SECOND.DB"}));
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
          child.sort(child.locationOfFile(file), {"Name"});
          child.sort(child.locationOfFile(file), {"Zip"});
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
  catalog().sort(catalog().locationOfFile(file), {"Zip"});  // the next staging removes the killed runs' partial files
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"T.DB"});
}

}  // namespace
}  // namespace dbhost::store::testing

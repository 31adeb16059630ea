// A table whose change was cut off by a kill, read by a command that only
// reads it: the change is undone where the folder can be written, and said
// to need recovery where it cannot; never called damaged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbhost/error.h"
#include "store/table_format.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

using HotJournal = StoreTest;

TEST_F(HotJournal, AChangeCutOffByAKillIsUndoneOrSaidToNeedRecovery) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({"Name " + std::to_string(i), std::to_string(i), "1"});
  const fs::path file = makeTable("MAIL.DB", addressSchema(), rows);
  const std::vector<std::string> names = column(file, "Name");
  catalog().locks().releaseAll();

  // A process killed in the middle of a large change: its pages have
  // spilled into the file, and the journal beside it holds the old ones.
  const pid_t killed = ::fork();
  if (killed == 0) {
    Database db(file, Database::Mode::ReadWrite);
    db.exec("PRAGMA cache_size=1");
    db.exec("BEGIN");
    db.exec("UPDATE " + quoteIdentifier(kRecordsTable) + " SET Name = hex(randomblob(3000))");
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(killed, &status, 0);
  ASSERT_GT(fs::file_size(file.string() + "-journal"), 0u);

  // Read where the folder cannot be written: the table needs recovery, and
  // the message says how.
  for (const fs::path& p : {work().parent_path(), work()}) {
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }
  const std::string readOnly = inChildAs(/*ordinaryUser=*/true, [&] {
    try {
      Database db(file, Database::Mode::ReadOnly);
      readSchema(db, "MAIL.DB");
      return std::string("read");
    } catch (const Error& e) {
      return std::string(e.what());
    }
  });
  fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(work().parent_path(), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_NE(readOnly.find("MAIL.DB needs recovery"), std::string::npos) << readOnly;
  EXPECT_NE(readOnly.find("dbhost info"), std::string::npos) << readOnly;
  EXPECT_EQ(readOnly.find("damaged"), std::string::npos) << readOnly;

  // Read where it can: the change is undone and the records are as before.
  {
    Database db(file, Database::Mode::ReadOnly);
    EXPECT_EQ(readSchema(db, "MAIL.DB"), addressSchema());
  }
  EXPECT_FALSE(fs::exists(file.string() + "-journal"));
  EXPECT_EQ(column(file, "Name"), names);
  EXPECT_EQ(integrity(file), "ok");
}

}  // namespace
}  // namespace dbhost::store::testing

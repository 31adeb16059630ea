// The work mark on both kinds of store: a folder's ".dbhost.work" and a
// server schema's `_dbhost_work`, written, read back by another reader,
// replaced and removed; a mark the host did not write refused; a reader
// never waiting for the writer.
#include <fstream>

#include "either_store.h"
#include "store/server/server_store.h"
#include "store/server/server_work_mark.h"
#include "store/work_state.h"

namespace dbhost::store::testing {
namespace {

class WorkMarks : public EitherStore {
 protected:
  std::string alias() const { return onServer() ? "SRV" : "WORK"; }
  TableStore& store() { return *catalog().storeOfAlias(alias()); }
  // The mark as another command reads it (a catalog and a connection of
  // its own), once this one's command is over.
  WorkMark readElsewhere() {
    catalog().releaseLocks();
    Catalog other(aliases());
    return other.storeOfAlias(alias())->workMark();
  }
  // Puts a mark no dbhost wrote behind the catalog's back.
  void breakMark() {
    if (onServer()) {
      server_->exec("CREATE SCHEMA IF NOT EXISTS " + server_->quoteName(server_->schema()));
      server_->exec("CREATE TABLE " + server_->qualified(server::kWorkTable) + " (state text, work text)");
      server_->exec("INSERT INTO " + server_->qualified(server::kWorkTable) + " VALUES ('done', 'MAILPREP')");
    } else {
      std::ofstream(work() / ".dbhost.work") << "garbage\n";
    }
  }
  static std::string thrown(const std::function<void()>& run) {
    try {
      run();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
};

// A mark as its line: "unfinished MAILPREP", or "none".
std::string shown(const WorkMark& m) {
  return m.state == WorkState::None ? "none" + m.work : std::string(workStateWord(m.state)) + " " + m.work;
}

TEST_P(WorkMarks, IsWrittenReadBackReplacedAndRemoved) {
  EXPECT_EQ(shown(store().workMark()), "none");
  EXPECT_FALSE(store().clearWorkMark());
  store().markWork(WorkState::Unfinished, "MAILPREP");
  EXPECT_EQ(shown(readElsewhere()), "unfinished MAILPREP");
  store().markWork(WorkState::Finished, "MAILPREP");
  EXPECT_EQ(shown(readElsewhere()), "finished MAILPREP");
  if (!onServer()) {
    std::ifstream in(work() / ".dbhost.work", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "finished MAILPREP\n");
  }
  // The mark is the store's own: no table of the user's, listed or removed.
  make("NAMES.DB", {{"Name", FieldType::alpha(10)}});
  EXPECT_EQ(store().list(), std::vector<std::string>{"NAMES.DB"});
  // (A folder's mark is no table name; the server's is one the store refuses.)
  const auto removeMark = [&] {
    if (onServer()) {
      store().remove(std::string(server::kWorkTable));
    } else {
      catalog().remove(at(".dbhost.work"));
    }
  };
  EXPECT_NE(thrown(removeMark), "");
  EXPECT_EQ(shown(readElsewhere()), "finished MAILPREP");
  EXPECT_TRUE(store().clearWorkMark());
  EXPECT_EQ(shown(readElsewhere()), "none");
  EXPECT_FALSE(store().clearWorkMark());
  EXPECT_NE(thrown([&] { store().markWork(WorkState::Finished, "two words"); }), "");
  EXPECT_NE(thrown([&] { store().markWork(WorkState::None, "MAILPREP"); }), "");
  EXPECT_EQ(shown(store().workMark()), "none");
}

TEST_P(WorkMarks, AnUnfinishedRunIsRefusedWithTheCommandThatRunsItAgain) {
  EXPECT_NO_THROW(requireFinishedWork(store(), "print MAILSUMM"));  // no mark: finished
  store().markWork(WorkState::Unfinished, "MAILPREP");
  const std::string where = store().where(), place = store().placeForCommands();
  const std::string workdir = onServer() ? "'workdir=" + place + "'" : "workdir=" + place;
  EXPECT_EQ(thrown([&] { requireFinishedWork(store(), "print MAILSUMM"); }),
            "print MAILSUMM: the last MAILPREP in " + where + " did not finish: run it again (dbhost run MAILPREP --set " +
                workdir + ")");
  store().markWork(WorkState::Finished, "MAILPREP");
  EXPECT_NO_THROW(requireFinishedWork(store(), "print MAILSUMM"));
}

TEST_P(WorkMarks, AMarkTheHostDidNotWriteIsRefusedAndCleared) {
  breakMark();
  const std::string refused = thrown([&] { requireFinishedWork(store(), "print MAILLABL"); });
  EXPECT_EQ(refused.rfind("print MAILLABL: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("that is not a work mark of dbhost"), std::string::npos) << refused;
  EXPECT_TRUE(store().clearWorkMark());
  EXPECT_EQ(shown(store().workMark()), "none");
}

// Another command holding the store's write lock keeps no reader of the
// mark waiting: a folder's reader is told at once, a server's reads what is
// committed; what the writer has not committed is not seen, and what it
// rolls back was never there.
TEST_P(WorkMarks, AReaderWaitsOnNoWriter) {
  store().markWork(WorkState::Finished, "MAILPREP");
  catalog().releaseLocks();
  Catalog writer(aliases());
  DirectoryLocks::Operation operation(writer.locks());
  writer.storeOfAlias(alias())->lockForWrite();
  if (!onServer()) {
    const std::string refused = thrown([&] { readElsewhere(); });
    EXPECT_NE(refused.find("another dbhost command is writing in " + work().string()), std::string::npos)
        << refused;
    return;
  }
  EXPECT_EQ(shown(readElsewhere()), "finished MAILPREP");
  writer.storeOfAlias(alias())->server()->releaseWriter();
  {
    server::Transaction open(*server_);
    const server::WriterLock lock(*server_);
    server::ServerWorkMark(*server_).write(lock, WorkState::Unfinished, "MAILPREP");
    EXPECT_EQ(shown(readElsewhere()), "finished MAILPREP");
  }
  EXPECT_EQ(shown(readElsewhere()), "finished MAILPREP");
}

INSTANTIATE_TEST_SUITE_P(BothStores, WorkMarks, ::testing::Values(CursorStore::FolderPlain, CursorStore::Server),
                         cursorStoreName);

}  // namespace
}  // namespace dbhost::store::testing

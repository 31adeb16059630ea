// Rolling back the journal of a change that was cut off (see hot_journal.h).
#include "store/hot_journal.h"

#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "dbhost/error.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

// Opens `file` with `flags` and reads its schema, which is what makes SQLite
// look at the journal (and, on a writable connection, roll it back).
// Returns SQLite's extended result code.
int openAndRead(const fs::path& file, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    hardenConnection(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) rc = sqlite3_extended_errcode(db);
  }
  sqlite3_close_v2(db);
  return rc;
}

}  // namespace

void settleHotJournal(const fs::path& file) {
  std::error_code ec;
  const fs::path journal(file.string() + "-journal");
  if (fs::file_size(journal, ec) == 0 || ec) return;  // none, or an empty one: nothing to undo
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string name = file.filename().string();
  if (::access(file.c_str(), W_OK) == 0 && ::access(dir.c_str(), W_OK) == 0) {
    // A journal in use by a live change is not hot: SQLite leaves it, and
    // a busy file is the caller's to wait for, on the open that follows.
    const int rc = openAndRead(file, SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return;
    throw Error("table " + name + " was left mid-change by a command that was stopped, and undoing that change "
                "failed: " + sqlite3_errstr(rc));
  }
  // Read-only here: a journal that is not hot (a live change) reads fine.
  if (openAndRead(file, SQLITE_OPEN_READONLY) != SQLITE_READONLY_ROLLBACK) return;
  throw Error("table " + name + " needs recovery: a command that was changing it was stopped, and " + name +
              "-journal beside it holds the change to undo; this user cannot write in " + dir.string() +
              ". Any dbhost command that opens the table as a user who may write there undoes it (for example "
              "`dbhost info " + file.string() + "`)");
}

}  // namespace dbhost::store

// Folding the log in on a thread of its own (see log_checkpointer.h).
#include "store/fast/log_checkpointer.h"

#include "dbhost/error.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

LogCheckpointer::~LogCheckpointer() {
  worker_.dropQueued();
  worker_.stop();
}

void LogCheckpointer::committed() {
  if (asked_.exchange(true)) return;  // the one queued copies these posts too
  try {
    worker_.post([this] { checkpoint(); });
  } catch (...) {
    asked_ = false;
    throw;
  }
}

void LogCheckpointer::checkpoint() noexcept {
  asked_ = false;  // a commit from now on asks for the next one
  try {
    if (!db_.isOpen()) {
      db_ = Database(file_, Database::Mode::ReadWrite);
      setSyncs(db_, "main", file_, "NORMAL");  // as the writer: the log is synced once, before the copy
    }
    db_.exec("PRAGMA wal_checkpoint(PASSIVE)");
  } catch (const Error&) {
    // Left to the final fold.
  }
}

}  // namespace dbhost::store

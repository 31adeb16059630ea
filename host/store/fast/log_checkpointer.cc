// Folding the log in on a thread of its own (see log_checkpointer.h).
#include "store/fast/log_checkpointer.h"

#include "dbhost/error.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

LogCheckpointer::~LogCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LogCheckpointer::committed() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  } else {
    wake_.notify_one();
  }
}

void LogCheckpointer::run() noexcept {
  Database db;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    if (stop_) return;
    pending_ = false;
    lock.unlock();
    try {
      if (!db.isOpen()) {
        db = Database(file_, Database::Mode::ReadWrite);
        db.exec("PRAGMA synchronous=NORMAL");  // as the writer: the log is synced once, before the copy
      }
      db.exec("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (const Error&) {
      // Left to the final fold.
    }
    lock.lock();
  }
}

}  // namespace dbhost::store

// Folding the log in on a thread of its own (see log_checkpointer.h).
#include "store/fast/log_checkpointer.h"

#include "dbhost/error.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

LogCheckpointer::~LogCheckpointer() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LogCheckpointer::committed() {
  {
    MutexLock lock(mutex_);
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
  MutexLock lock(mutex_);
  for (;;) {
    while (!pending_ && !stop_) lock.wait(wake_);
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

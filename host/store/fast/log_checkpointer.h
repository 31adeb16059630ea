// Folds a table file's write-ahead log into the file on a worker of its own,
// while the writer goes on posting.
//
// A record cursor's posts go to the log; folding them in (a checkpoint)
// writes every page they touched into the file and syncs it, which at the
// end of a long run of posts is a wait of its own. After each group commit
// the cursor calls committed(); the worker then runs a passive checkpoint on
// its own connection, which copies what is committed without blocking the
// writer or any reader, so that the final fold finds little left. A
// checkpoint is safe at any instant: a kill in the middle leaves the log,
// which the next opening reads again.
//
// The worker's thread and its connection are started at the first
// committed() and end with the object. A checkpoint that fails (the file
// busy, or not to be opened) is left to the final fold.
#pragma once

#include <atomic>
#include <filesystem>
#include <utility>

#include "common/parallel.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

class LogCheckpointer {
 public:
  // REQUIRES: `file` is a table file in write-ahead-log mode.
  explicit LogCheckpointer(std::filesystem::path file) : file_(std::move(file)) {}
  // Waits for a checkpoint under way (one asked for and not begun is
  // dropped) and closes the worker's connection: afterwards the file may
  // leave the log mode.
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // A group of posts was committed: a checkpoint is to follow soon (one
  // that is asked for while one runs follows that one). Never throws but
  // std::system_error, when no thread can be started. REQUIRES: called
  // from the owner's thread only.
  void committed();

 private:
  void checkpoint() noexcept;

  std::filesystem::path file_;
  std::atomic<bool> asked_{false};  // a checkpoint is queued and not begun
  store::Database db_;              // the worker's own, until it is stopped
  parallel::Worker worker_{"log checkpoint"};
};

}  // namespace dbhost::store

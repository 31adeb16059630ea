// Folds a table file's write-ahead log into the file on a thread of its own,
// while the writer goes on posting.
//
// A record cursor's posts go to the log; folding them in (a checkpoint)
// writes every page they touched into the file and syncs it, which at the
// end of a long run of posts is a wait of its own. After each group commit
// the cursor calls committed(); the thread then runs a passive checkpoint on
// its own connection, which copies what is committed without blocking the
// writer or any reader, so that the final fold finds little left. A
// checkpoint is safe at any instant: a kill in the middle leaves the log,
// which the next opening reads again.
//
// The thread and its connection are started at the first committed() and
// end with the object. A checkpoint that fails (the file busy, or not to be
// opened) is left to the final fold.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/thread_annotations.h"

namespace dbhost::store {

class LogCheckpointer {
 public:
  // REQUIRES: `file` is a table file in write-ahead-log mode.
  explicit LogCheckpointer(std::filesystem::path file) : file_(std::move(file)) {}
  // Waits for a checkpoint under way and closes the thread's connection:
  // afterwards the file may leave the log mode.
  ~LogCheckpointer();
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // A group of posts was committed: a checkpoint is to follow soon (one
  // that is asked for while one runs follows that one). Never throws but
  // std::system_error, when no thread can be started.
  void committed();

 private:
  void run() noexcept;

  std::filesystem::path file_;
  Mutex mutex_;
  std::condition_variable wake_;
  bool pending_ DBHOST_GUARDED_BY(mutex_) = false;
  bool stop_ DBHOST_GUARDED_BY(mutex_) = false;
  // Started and joined by the owner's thread only.
  std::thread thread_;
};

}  // namespace dbhost::store

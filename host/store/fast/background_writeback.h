// Starts the disk writes of a file that is being filled while it is filled.
//
// A table file made anew is written into the page cache and flushed with
// fsync only when it is complete; left alone, the kernel starts writing it
// out late, so that the flush waits for nearly all of it while the processor
// idles. BackgroundWriteback asks the kernel every few milliseconds to start
// writing what is dirty (sync_file_range with SYNC_FILE_RANGE_WRITE, which
// does not wait), so that the disk works while the file is still being
// filled and the final fsync finds little left. It only moves writes
// earlier: durability still comes from the caller's fsync, which also
// reports any write error.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "common/thread_annotations.h"

namespace dbhost::store {

class BackgroundWriteback {
 public:
  // Starts a thread that writes `file` out as it grows. A file that cannot
  // be opened is left alone (the caller's own flush will fail on it).
  explicit BackgroundWriteback(std::filesystem::path file);
  // Stops the thread (see stop()).
  ~BackgroundWriteback();
  BackgroundWriteback(const BackgroundWriteback&) = delete;
  BackgroundWriteback& operator=(const BackgroundWriteback&) = delete;

  // Stops the writes and waits for the thread. Idempotent. Never throws.
  void stop() noexcept;

 private:
  void run();

  std::filesystem::path file_;
  Mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ DBHOST_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace dbhost::store

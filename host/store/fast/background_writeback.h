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

#include <sys/types.h>

#include <filesystem>

#include "common/parallel.h"
#include "store/early_writeback.h"

namespace dbhost::store {

class BackgroundWriteback final : public EarlyWriteback {
 public:
  // Starts a worker that writes `file` out as it grows. A file that cannot
  // be opened is left alone (the caller's own flush will fail on it).
  // Throws std::system_error when no thread can be started.
  explicit BackgroundWriteback(std::filesystem::path file);
  // Stops the worker (see stop()).
  ~BackgroundWriteback() override;
  BackgroundWriteback(const BackgroundWriteback&) = delete;
  BackgroundWriteback& operator=(const BackgroundWriteback&) = delete;

  // Stops the writes and waits for the worker. Idempotent. Never throws.
  void stop() noexcept override;

 private:
  // One round: hands what was written since the last round to the disk.
  void round();

  std::filesystem::path file_;
  // The worker's own, until it is stopped.
  int fd_ = -1;
  off_t started_ = 0;  // the bytes already handed to the disk
  parallel::Worker worker_{"early writeback"};
};

}  // namespace dbhost::store

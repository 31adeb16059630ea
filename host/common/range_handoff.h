// The hand-over between readers of ranges and the one writer that takes the
// ranges in order: per range the chunks read and not yet written, the range
// the writer is at, and whether the work failed (which stops every one of
// them). Readers run ahead of the writer by a bounded number of ranges, and
// a range holds a bounded number of chunks while the writer is at another,
// so that memory stays bounded however the records fall into ranges.
//
// Use: readers are jobs of parallel::BackgroundJobs taking ranges in order;
// each waitToRead(r), then hand(r, chunk, done) as it reads; the writer
// take(r, ...) until done, then written(r); stop() at the end either way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <string>
#include <vector>

#include "common/thread_annotations.h"

namespace dbhost::parallel {

class RangeHandoff {
 public:
  // `ranges` ranges; readers at most `rangesAhead` ranges past the writer's,
  // at most `chunksAhead` chunks held in a range the writer is not at.
  // REQUIRES: rangesAhead >= 1; chunksAhead >= 1.
  RangeHandoff(std::size_t ranges, std::size_t rangesAhead, std::size_t chunksAhead)
      : rangesAhead_(rangesAhead), chunksAhead_(chunksAhead), slots_(ranges) {}

  // Waits until the writer is fewer than rangesAhead ranges behind range
  // `r`. Returns false when the work failed.
  bool waitToRead(std::size_t r) DBHOST_EXCLUDES(mutex_);

  // Gives the writer `chunk` (may be empty) of range `r`, `done` when it is
  // the range's last; first waits while the range holds chunksAhead chunks
  // and the writer is at another range.
  void hand(std::size_t r, std::string chunk, bool done) DBHOST_EXCLUDES(mutex_);

  // For the writer: waits for chunks of range `r` and moves them to
  // `chunks`, with `done` set when the range has no more. Returns false
  // when the work failed.
  bool take(std::size_t r, std::vector<std::string>& chunks, bool& done) DBHOST_EXCLUDES(mutex_);

  // For the writer: range `r` is written whole. Returns false when the work
  // failed.
  bool written(std::size_t r) DBHOST_EXCLUDES(mutex_);

  // The work failed: every waiting reader and the writer return.
  void fail() DBHOST_EXCLUDES(mutex_);

  // Stops the readers: the work fails unless every range was written.
  void stop() DBHOST_EXCLUDES(mutex_);

  bool failed() DBHOST_EXCLUDES(mutex_);

 private:
  struct Slot {
    std::vector<std::string> chunks;
    bool done = false;
  };

  const std::size_t rangesAhead_;
  const std::size_t chunksAhead_;
  Mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_ DBHOST_GUARDED_BY(mutex_);
  std::size_t writing_ DBHOST_GUARDED_BY(mutex_) = 0;
  bool failed_ DBHOST_GUARDED_BY(mutex_) = false;
};

}  // namespace dbhost::parallel

// Readers of ranges handing chunks to one writer in range order (see
// range_handoff.h).
#include "common/range_handoff.h"

#include <utility>

namespace dbhost::parallel {

// With rangesAhead_ 2 and the writer at range 3, ranges 3 and 4 may be read; range 5 waits until
// written(3) moves writing_ to 4.
bool RangeHandoff::waitToRead(std::size_t r) {
  MutexLock lock(mutex_);
  while (!failed_ && r >= writing_ + rangesAhead_) lock.wait(changed_);
  return !failed_;
}

void RangeHandoff::hand(std::size_t r, std::string chunk, bool done) {
  MutexLock lock(mutex_);
  while (!failed_ && r != writing_ && slots_[r].chunks.size() >= chunksAhead_) lock.wait(changed_);
  if (!chunk.empty()) slots_[r].chunks.push_back(std::move(chunk));
  slots_[r].done = done;
  // Readers and the writer wait on the same condition variable for different things, so all are
  // woken and each tests its own condition.
  changed_.notify_all();
}

bool RangeHandoff::take(std::size_t r, std::vector<std::string>& chunks, bool& done) {
  MutexLock lock(mutex_);
  while (!failed_ && slots_[r].chunks.empty() && !slots_[r].done) lock.wait(changed_);
  if (failed_) return false;
  // The swap puts the caller's old contents into the slot, so `chunks` must come in empty or its
  // strings would be handed out again.
  chunks.swap(slots_[r].chunks);
  done = slots_[r].done;
  changed_.notify_all();  // the reader of this range may go on
  return true;
}

bool RangeHandoff::written(std::size_t r) {
  MutexLock lock(mutex_);
  if (failed_) return false;
  writing_ = r + 1;
  changed_.notify_all();
  return true;
}

void RangeHandoff::fail() {
  MutexLock lock(mutex_);
  failed_ = true;
  changed_.notify_all();
}

void RangeHandoff::stop() {
  MutexLock lock(mutex_);
  // After the last range writing_ equals the number of slots: with 4 ranges, written(3) sets it to
  // 4 and this is no failure.
  if (writing_ < slots_.size()) failed_ = true;
  changed_.notify_all();
}

bool RangeHandoff::failed() {
  MutexLock lock(mutex_);
  return failed_;
}

}  // namespace dbhost::parallel

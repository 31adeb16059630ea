// The one way the host splits work over threads: a job set is a count of
// jobs, each given its index; the jobs run on a pool of threads sized from
// the machine, and the first error is kept and thrown once every job has
// ended. One size policy says when a table is large enough to split, and
// one function cuts a span of positions into ranges of equal width.
//
// Use: cut the positions (splitSpan, or the store's splitPositions for a
// table), then runJobs(ranges.size(), [&](int i) { read ranges[i] }). A job
// keeps its results in a slot of its own, indexed by i: no job waits for
// another, so any number of threads (one included) finishes the set.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace dbhost::parallel {

// The most threads one job set runs on. Readers of one table file beyond
// this many wait on the disk and on SQLite's shared cache more than they
// gain; each also holds a connection and a page cache.
inline constexpr int kMaxThreads = 8;

// A table file of this many bytes or more is large enough to split over
// threads; a smaller one is read in one pass, where starting threads and
// connections would cost more than they save (some 50,000 mailing records).
inline constexpr std::int64_t kSplitBytes = std::int64_t{4} << 20;

// The threads of a pool: std::thread::hardware_concurrency(), at least 1
// (it may say 0) and at most kMaxThreads.
int poolThreads();

// How many ranges a file of `bytes` is cut into: poolThreads() when it is
// of kSplitBytes or more, else 1.
int rangesFor(std::int64_t bytes);

// The numbers from `first` to `last`, both included.
struct Range {
  std::int64_t first;
  std::int64_t last;
};

// Cuts low..high into at most `count` ranges of equal width, in order,
// that together cover every 64-bit integer: the first starts at the
// smallest and the last ends at the largest, so that a value outside
// low..high still falls in a range. Gives fewer ranges when the span holds
// fewer numbers than `count`, and always at least one.
// REQUIRES: low <= high.
std::vector<Range> splitSpan(std::int64_t low, std::int64_t high, int count);

// Runs job(0) .. job(count - 1), each once and started in that order, on up
// to poolThreads() threads (the calling thread among them), and returns
// when all have ended. When
// jobs throw, the exception of the lowest index among them is rethrown
// then; the others are dropped. A pool whose threads cannot be started runs
// the jobs on fewer threads, at worst on the calling thread alone.
// REQUIRES: count >= 0; jobs of one set do not wait for each other.
void runJobs(int count, const std::function<void(int)>& job);

// A job set that runs beside the calling thread, for a caller that has work
// of its own meanwhile (consuming what the jobs produce, in order): the
// jobs run on up to poolThreads() threads of their own, none of them the
// caller's. Jobs start in the order of their index, so a job may wait for
// the caller to take what the jobs before it gave; never for a later job.
class BackgroundJobs {
 public:
  // Starts the threads. Throws std::system_error when not even one can be
  // started (the caller then does the work itself or fails). REQUIRES:
  // count >= 0; `job` outlives wait().
  BackgroundJobs(int count, std::function<void(int)> job);
  // Waits for the jobs; an error of theirs is dropped (call wait() to see it).
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // Waits until every job has ended, then rethrows the exception of the
  // lowest failing index, as runJobs does. Idempotent; throws only once.
  void wait();

 private:
  void work();

  int count_;
  std::function<void(int)> job_;
  std::atomic<int> next_{0};
  std::vector<std::exception_ptr> errors_;
  std::vector<std::thread> threads_;
};

}  // namespace dbhost::parallel

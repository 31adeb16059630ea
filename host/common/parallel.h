// The host's threads, all of them: every thread of the process that the
// host starts is started here (startThread), under the name of who started
// it, and counted. Three kinds of use sit on that:
//
// - Job sets: a count of jobs, each given its index, run on a pool of
//   threads sized from the machine (the thread budget, poolThreads()); the
//   first error is kept and thrown once every job has ended. One size policy
//   says when a table is large enough to split, and one function cuts a span
//   of positions into ranges of equal width. Use: cut the positions
//   (splitSpan, or the store's splitPositions for a table), then
//   runJobs(ranges.size(), [&](int i) { read ranges[i] }, "who"). A job keeps
//   its results in a slot of its own, indexed by i: no job waits for
//   another, so any number of threads (one included) finishes the set.
// - Workers: one long-lived thread with a queue of tasks, for work that goes
//   on beside its owner (closing files, folding a log in, merging a sort,
//   redrawing a status line), see Worker.
// - A hand-over from readers of ranges to one writer that takes them in
//   order, with the memory between them bounded (common/range_handoff.h).
//
// SQLite's sorter starts helper threads of its own; how many a connection
// may have comes from the same budget (sorterHelpers()).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/thread_annotations.h"

namespace dbhost::parallel {

// The most threads one job set runs on. Readers of one table file beyond
// this many wait on the disk and on SQLite's shared cache more than they
// gain; each also holds a connection and a page cache.
inline constexpr int kMaxThreads = 8;

// A table file of this many bytes or more is large enough to split over
// threads; a smaller one is read in one pass, where starting threads and
// connections would cost more than they save (some 50,000 mailing records).
inline constexpr std::int64_t kSplitBytes = std::int64_t{4} << 20;

// The thread budget, and so the threads of a pool:
// std::thread::hardware_concurrency(), at least 1 (it may say 0) and at
// most kMaxThreads.
int poolThreads();

// The most helper threads SQLite's sorter is given on one connection: a
// sort's merge beyond this many helpers waits on its own thread.
inline constexpr int kMaxSorterHelpers = 4;

// The helpers of SQLite's sorter (PRAGMA threads) for a connection that has
// `threads` threads of the budget: one fewer, since the connection's own
// thread sorts too, and at most kMaxSorterHelpers; 0 for a single thread.
int sorterHelpers(int threads);

// Starts a thread that runs `body`, counted under `starter` (who started
// it: "table sort", "file disposal"). Every thread the host starts comes
// from here. Throws std::system_error when no thread can be started.
// REQUIRES: `body` does not throw (an exception ends the process, as on
// any std::thread).
std::thread startThread(std::string_view starter, std::function<void()> body);

// How many threads startThread() has started since the process began, per
// starter. Safe to call from any thread.
std::map<std::string, std::int64_t> threadStarts();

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
// to poolThreads() threads (the calling thread among them, the others
// started under `starter`), and returns when all have ended. When
// jobs throw, the exception of the lowest index among them is rethrown
// then; the others are dropped. A pool whose threads cannot be started runs
// the jobs on fewer threads, at worst on the calling thread alone.
// REQUIRES: count >= 0; jobs of one set do not wait for each other.
void runJobs(int count, const std::function<void(int)>& job, std::string_view starter = "job set");

// A job set that runs beside the calling thread, for a caller that has work
// of its own meanwhile (consuming what the jobs produce, in order): the
// jobs run on up to poolThreads() threads of their own, none of them the
// caller's. Jobs start in the order of their index, so a job may wait for
// the caller to take what the jobs before it gave; never for a later job.
class BackgroundJobs {
 public:
  // Starts the threads, under `starter`. Throws std::system_error when not
  // even one can be started (the caller then does the work itself or
  // fails). REQUIRES: count >= 0; `job` outlives wait().
  BackgroundJobs(int count, std::function<void(int)> job, std::string_view starter);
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

// A thread of its own with a queue of tasks, for work beside its owner.
// Tasks run one at a time in the order posted. The thread starts at the
// first post() or repeat() and ends at stop(), which first runs every task
// still queued; a later post() starts it again. A repeated task runs every
// interval while the queue is empty (a timer: writes started early, a
// status line redrawn).
class Worker {
 public:
  // `name` is the starter its thread is counted under.
  explicit Worker(std::string name) : name_(std::move(name)) {}
  // stop().
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `task`, to run after every task posted before it, and starts
  // the thread when it is not running. Throws std::system_error when the
  // thread cannot be started, or std::bad_alloc; `task` is then not queued.
  // Safe from any thread and from a task. REQUIRES: no stop() under way;
  // `task` does not throw.
  void post(std::function<void()> task);

  // Runs `task` every `interval` from now on until stop(), the first time
  // one interval after this call; queued tasks go first. Replaces an earlier
  // repeated task. Starts the thread and throws as post() does.
  void repeat(std::chrono::milliseconds interval, std::function<void()> task);

  // Drops the tasks queued and not yet begun; a task under way goes on.
  void dropQueued();

  // Runs every task still queued, waits for it, ends the repeated task and
  // the thread. Idempotent. Never throws. REQUIRES: not called from a task;
  // no post() or repeat() at the same time.
  void stop() noexcept;

  // Whether the thread was started and not stopped since.
  bool running() DBHOST_EXCLUDES(mutex_);

 private:
  void startLocked() DBHOST_REQUIRES(mutex_);
  void run();

  using Clock = std::chrono::steady_clock;

  const std::string name_;
  Mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_ DBHOST_GUARDED_BY(mutex_);
  std::function<void()> repeated_ DBHOST_GUARDED_BY(mutex_);
  Clock::duration interval_ DBHOST_GUARDED_BY(mutex_){};
  Clock::time_point nextRepeat_ DBHOST_GUARDED_BY(mutex_);
  bool stopping_ DBHOST_GUARDED_BY(mutex_) = false;
  std::thread thread_ DBHOST_GUARDED_BY(mutex_);
};

}  // namespace dbhost::parallel

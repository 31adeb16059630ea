// The host's thread starts and its job sets on a pool of threads (see
// parallel.h).
#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace dbhost::parallel {

namespace {

// The count of thread starts per starter. Process-wide by nature: it counts
// the process's threads, whoever owns them.
class StartRegistry {
 public:
  static StartRegistry& instance() {
    static StartRegistry registry;  // never destroyed before a thread that counts
    return registry;
  }
  void count(std::string_view starter) DBHOST_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ++starts_[std::string(starter)];
  }
  std::map<std::string, std::int64_t> starts() DBHOST_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return starts_;
  }

 private:
  Mutex mutex_;
  std::map<std::string, std::int64_t> starts_ DBHOST_GUARDED_BY(mutex_);
};

}  // namespace

std::thread startThread(std::string_view starter, std::function<void()> body) {
  std::thread thread(std::move(body));
  StartRegistry::instance().count(starter);  // only once it has started
  return thread;
}

std::map<std::string, std::int64_t> threadStarts() { return StartRegistry::instance().starts(); }

int sorterHelpers(int threads) { return std::clamp(threads - 1, 0, kMaxSorterHelpers); }

int poolThreads() {
  // Read once: the library reads the system's list of processors each time.
  static const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
  return threads;
}

int rangesFor(std::int64_t bytes) { return bytes >= kSplitBytes ? poolThreads() : 1; }

std::vector<Range> splitSpan(std::int64_t low, std::int64_t high, int count) {
  constexpr std::int64_t kLowest = INT64_MIN;
  constexpr std::int64_t kHighest = INT64_MAX;
  if (count <= 1) return {{kLowest, kHighest}};
  // In unsigned arithmetic, where the span of any two int64 fits.
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  const std::uint64_t width = span / static_cast<std::uint64_t>(count);
  std::vector<Range> ranges;
  std::int64_t first = kLowest;
  for (int i = 1; i < count && width > 0; ++i) {
    const auto cut = static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + width * static_cast<std::uint64_t>(i));
    ranges.push_back({first, cut - 1});
    first = cut;
  }
  ranges.push_back({first, kHighest});
  return ranges;
}

namespace {

// Runs job(i) for the next index not yet taken until none is left, keeping
// each job's exception in errors[i].
void takeJobs(int count, const std::function<void(int)>& job, std::atomic<int>& next,
              std::vector<std::exception_ptr>& errors) {
  for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
    try {
      job(i);
    } catch (...) {
      errors[static_cast<std::size_t>(i)] = std::current_exception();
    }
  }
}

void rethrowFirst(std::vector<std::exception_ptr>& errors) {
  for (std::exception_ptr& e : errors) {
    if (e) {
      const std::exception_ptr first = e;
      errors.clear();
      std::rethrow_exception(first);
    }
  }
}

}  // namespace

void runJobs(int count, const std::function<void(int)>& job, std::string_view starter) {
  if (count <= 0) return;
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
  std::atomic<int> next{0};
  {
    const int threads = std::min(count, poolThreads());
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads));  // a started thread always finds room
    for (int t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(startThread(starter, [&] { takeJobs(count, job, next, errors); }));
      } catch (const std::system_error&) {
        break;  // no more threads: those started and this one do the rest
      }
    }
    takeJobs(count, job, next, errors);  // keeps every error: never throws
    for (std::thread& helper : helpers) helper.join();
  }
  rethrowFirst(errors);
}

BackgroundJobs::BackgroundJobs(int count, std::function<void(int)> job, std::string_view starter)
    : count_(std::max(count, 0)), job_(std::move(job)), errors_(static_cast<std::size_t>(count_)) {
  const int threads = std::min(count_, poolThreads());
  threads_.reserve(static_cast<std::size_t>(threads));  // a started thread always finds room
  for (int t = 0; t < threads; ++t) {
    try {
      threads_.push_back(startThread(starter, [this] { work(); }));
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;
      break;  // those started take every job
    }
  }
}

BackgroundJobs::~BackgroundJobs() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void BackgroundJobs::work() { takeJobs(count_, job_, next_, errors_); }

void BackgroundJobs::wait() {
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  rethrowFirst(errors_);
}

}  // namespace dbhost::parallel

// A thread of its own with a queue of tasks (see parallel.h).
#include <utility>

#include "common/parallel.h"

namespace dbhost::parallel {

void Worker::startLocked() {
  // A joinable thread is kept, so later calls share it. stop() moves thread_ away, which lets a
  // later post() or repeat() start a new one.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = startThread(name_, [this] { run(); });
}

void Worker::post(std::function<void()> task) {
  MutexLock lock(mutex_);
  queue_.push_back(std::move(task));
  // The lock is held from push_back to here, so if no thread can be started the task at the back
  // is still this one. It is taken out again, and a caller that gets the exception knows its task
  // will not run.
  try {
    startLocked();
  } catch (...) {
    queue_.pop_back();
    throw;
  }
  changed_.notify_one();
}

void Worker::repeat(std::chrono::milliseconds interval, std::function<void()> task) {
  MutexLock lock(mutex_);
  std::function<void()> earlier = std::exchange(repeated_, std::move(task));
  interval_ = interval;
  nextRepeat_ = Clock::now() + interval_;
  try {
    startLocked();
  } catch (...) {
    repeated_ = std::move(earlier);
    throw;
  }
  changed_.notify_one();
}

void Worker::dropQueued() {
  std::deque<std::function<void()>> dropped;
  MutexLock lock(mutex_);
  dropped.swap(queue_);
  lock.unlock();  // the tasks are destroyed outside the lock
}

void Worker::stop() noexcept {
  std::thread thread;
  std::function<void()> repeated;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    repeated = std::move(repeated_);
    // A moved-from std::function is left in an unspecified state, and run() tests repeated_, so it
    // is emptied explicitly.
    repeated_ = nullptr;
    thread = std::move(thread_);
  }
  changed_.notify_all();
  // Joined with the mutex free, because run() needs it to finish. run() looks at the queue before
  // stopping_, so tasks already queued still run before this returns.
  if (thread.joinable()) thread.join();
}

bool Worker::running() {
  MutexLock lock(mutex_);
  return thread_.joinable();
}

void Worker::run() {
  MutexLock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    if (stopping_) return;
    if (!repeated_) {
      lock.wait(changed_);
      continue;
    }
    if (Clock::now() < nextRepeat_) {
      lock.waitUntil(changed_, nextRepeat_);
      continue;
    }
    // Copied, not moved: the task is needed again next time, and repeat() or stop() may replace
    // repeated_ while it runs unlocked.
    std::function<void()> task = repeated_;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    // Counted from the end of the task: with an interval of 100 ms and a task of 30 ms, runs start
    // about 130 ms apart.
    nextRepeat_ = Clock::now() + interval_;
  }
}

}  // namespace dbhost::parallel

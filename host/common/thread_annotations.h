// Clang's thread-safety attributes, and a mutex and a scoped lock that carry
// them, so that `-Wthread-safety` checks at compile time that every member
// marked DBHOST_GUARDED_BY(m) is touched only with `m` held. Under another
// compiler the attributes expand to nothing and the types are plain
// std::mutex and std::unique_lock.
//
// A condition variable waits through the lock (MutexLock::wait...), and a
// waiting loop tests its condition in the function that holds the lock: the
// analysis does not see a lock held inside a lambda.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define DBHOST_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define DBHOST_THREAD_ATTRIBUTE(x)
#endif

#define DBHOST_CAPABILITY(x) DBHOST_THREAD_ATTRIBUTE(capability(x))
#define DBHOST_SCOPED_CAPABILITY DBHOST_THREAD_ATTRIBUTE(scoped_lockable)
#define DBHOST_GUARDED_BY(x) DBHOST_THREAD_ATTRIBUTE(guarded_by(x))
#define DBHOST_REQUIRES(...) DBHOST_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define DBHOST_ACQUIRE(...) DBHOST_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define DBHOST_RELEASE(...) DBHOST_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define DBHOST_EXCLUDES(...) DBHOST_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

namespace dbhost {

class DBHOST_CAPABILITY("mutex") Mutex {
 public:
  void lock() DBHOST_ACQUIRE() { mutex_.lock(); }
  void unlock() DBHOST_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex from construction to destruction (or unlock()).
class DBHOST_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) DBHOST_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() DBHOST_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() DBHOST_RELEASE() { lock_.unlock(); }
  void lock() DBHOST_ACQUIRE() { lock_.lock(); }

  // Waits for a notification of `changed`, the mutex released meanwhile and
  // held again on return. May return without one (a spurious wake-up): the
  // caller tests its condition again.
  void wait(std::condition_variable& changed) { changed.wait(lock_); }
  // As wait(), until `deadline` at the latest. Returns false when the
  // deadline has passed.
  bool waitUntil(std::condition_variable& changed, std::chrono::steady_clock::time_point deadline) {
    return changed.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace dbhost

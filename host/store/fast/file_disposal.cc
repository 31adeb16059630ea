// Background freeing of replaced table files (see file_disposal.h).
#include "store/fast/file_disposal.h"

#include <fcntl.h>
#include <unistd.h>

namespace dbhost::store {

FileDisposal::~FileDisposal() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int FileDisposal::hold(const std::filesystem::path& file) noexcept {
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

void FileDisposal::release(int fd) noexcept {
  if (fd < 0) return;
  try {
    {
      MutexLock lock(mutex_);
      waiting_.push_back(fd);
      // Started under the lock, so that callers on several threads start one.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return;
  } catch (...) {
    // No memory or no thread: closed here instead.
  }
  MutexLock lock(mutex_);
  bool queued = false;
  for (const int waiting : waiting_) queued |= waiting == fd;
  while (!waiting_.empty()) {
    ::close(waiting_.front());
    waiting_.pop_front();
  }
  if (!queued) ::close(fd);
}

void FileDisposal::run() {
  MutexLock lock(mutex_);
  while (true) {
    while (!stopping_ && waiting_.empty()) lock.wait(wake_);
    if (waiting_.empty()) return;  // stopping, and nothing left
    const int fd = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    ::close(fd);
    lock.lock();
  }
}

}  // namespace dbhost::store

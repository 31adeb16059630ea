// Early writes of a file being filled (see background_writeback.h).
#include "store/fast/background_writeback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace dbhost::store {

namespace {

// How often the dirty pages are handed to the disk: often enough that the
// disk keeps busy, seldom enough to cost nothing measurable.
constexpr auto kInterval = std::chrono::milliseconds(20);
// Below this much new data a round asks nothing: a small file is flushed
// at once by its fsync anyway.
constexpr off_t kMinBatch = off_t{1} << 20;

}  // namespace

BackgroundWriteback::BackgroundWriteback(std::filesystem::path file)
    : file_(std::move(file)), thread_([this] { run(); }) {}

BackgroundWriteback::~BackgroundWriteback() { stop(); }

void BackgroundWriteback::stop() noexcept {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWriteback::run() {
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  off_t started = 0;  // the bytes already handed to the disk
  MutexLock lock(mutex_);
  for (;;) {
    const auto deadline = std::chrono::steady_clock::now() + kInterval;
    while (!stopping_ && lock.waitUntil(wake_, deadline)) {
    }
    if (stopping_) break;
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    if (st.st_size - started < kMinBatch) continue;
    // Pages written again after this round are simply written again by the
    // next round or by the final fsync.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    started = st.st_size;
  }
  ::close(fd);
}

}  // namespace dbhost::store

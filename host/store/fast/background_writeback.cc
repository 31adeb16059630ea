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

BackgroundWriteback::BackgroundWriteback(std::filesystem::path file) : file_(std::move(file)) {
  worker_.post([this] { fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC); });
  worker_.repeat(kInterval, [this] { round(); });
}

BackgroundWriteback::~BackgroundWriteback() { stop(); }

std::unique_ptr<EarlyWriteback> startEarlyWriteback(std::filesystem::path file) {
  return std::make_unique<BackgroundWriteback>(std::move(file));
}

void BackgroundWriteback::stop() noexcept {
  worker_.stop();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void BackgroundWriteback::round() {
  if (fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size - started_ < kMinBatch) return;
  // Pages written again after this round are simply written again by the
  // next round or by the final fsync.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  started_ = st.st_size;
}

}  // namespace dbhost::store

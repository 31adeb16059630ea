// A FileSystem for tests that keeps, in order, every flush that reached the
// disk ("fsync PATH", the path of the file or folder), every exchange of
// names and every writeback started, and can fail the flush of one file:
// the real file system underneath, so that the files are really written.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "file/posix_file_system.h"

namespace dbhost::testing {

class RecordingFileSystem : public file::PosixFileSystem {
 public:
  // The steps so far, in order.
  std::vector<std::string> steps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.clear();
  }
  // From now on, every flush of a file or folder named `name` fails (EIO).
  void failFlushOf(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = std::move(name);
  }

  int systemSync(int fd) override {
    const std::filesystem::path path = pathOf(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failing_.empty() && path.filename() == failing_) {
        errno = EIO;
        return -1;
      }
      steps_.push_back("fsync " + path.string());
    }
    return PosixFileSystem::systemSync(fd);
  }
  int systemExchange(const char* from, const char* to) override {
    note("exchange " + std::filesystem::path(to).filename().string());
    return PosixFileSystem::systemExchange(from, to);
  }
  void startWriteback(const std::filesystem::path& file) noexcept override {
    note("writeback " + file.string());
    PosixFileSystem::startWriteback(file);
  }

 private:
  static std::filesystem::path pathOf(int fd) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return path;
  }
  void note(std::string step) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(std::move(step));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
  std::string failing_;
};

}  // namespace dbhost::testing

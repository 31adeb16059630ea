// Background removal of replaced table files (see file_disposal.h).
#include "store/file_disposal.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

namespace dbhost::store {

FileDisposal::~FileDisposal() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

namespace {

constexpr std::string_view kSuffix = ".old";

bool allDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

}  // namespace

std::filesystem::path FileDisposal::secondName(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  return file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
                               std::to_string(++named_) + std::string(kSuffix));
}

std::filesystem::path FileDisposal::link(const std::filesystem::path& file) {
  std::filesystem::path second = secondName(file);
  if (::link(file.c_str(), second.c_str()) != 0) return {};
  return second;
}

bool FileDisposal::retire(const std::filesystem::path& file) {
  std::filesystem::path second = secondName(file);
  if (::rename(file.c_str(), second.c_str()) != 0) return false;
  dispose(std::move(second));
  return true;
}

bool FileDisposal::isRetiredName(const std::string& entry, const std::string& name, long& owner) {
  // "." NAME "." pid "." n ".old"
  const std::string prefix = "." + name + ".";
  if (entry.size() <= prefix.size() + kSuffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
      entry.compare(entry.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  const std::string_view middle =
      std::string_view(entry).substr(prefix.size(), entry.size() - prefix.size() - kSuffix.size());
  const size_t dot = middle.find('.');
  if (dot == std::string_view::npos || !allDigits(middle.substr(0, dot)) || !allDigits(middle.substr(dot + 1)) ||
      dot > 9) {
    return false;
  }
  owner = std::stol(std::string(middle.substr(0, dot)));
  return true;
}

void FileDisposal::dispose(std::filesystem::path file) noexcept {
  try {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(file));
      // Started under the lock, so that callers on several threads start one.
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return;
  } catch (...) {
    // No memory or no thread: the removal is done here instead.
  }
  std::lock_guard lock(mutex_);
  std::error_code ec;
  while (!waiting_.empty()) {
    std::filesystem::remove(waiting_.front(), ec);
    waiting_.pop_front();
  }
}

void FileDisposal::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and nothing left
    const std::filesystem::path file = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    lock.lock();
  }
}

}  // namespace dbhost::store

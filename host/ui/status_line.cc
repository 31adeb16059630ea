#include "ui/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "common/parallel.h"
#include "common/thread_annotations.h"
#include "ui/text_width.h"

namespace dbhost::ui {

namespace {

// Writes all of `bytes` to `fd`; a status line that cannot be written is
// not worth failing a run for, so errors other than EINTR end the write.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

class PlainStatusLine : public StatusLine {
 public:
  explicit PlainStatusLine(int fd) : fd_(fd) {}

  void show(std::string_view text) override {
    last_ = printable(text);
    writeAll(fd_, last_ + "\n");
  }
  const std::string& last() const override { return last_; }
  void finish() override {}

 private:
  int fd_;
  std::string last_;
};

// The in-place form. The main thread changes the message; the timer, a
// worker's repeated task, only redraws. Both draw under `mutex_`.
class TerminalStatusLine : public StatusLine {
 public:
  explicit TerminalStatusLine(int fd) : fd_(fd) {}
  ~TerminalStatusLine() override { finish(); }

  void show(std::string_view text) override {
    last_ = printable(text);
    {
      MutexLock lock(mutex_);
      shown_ = last_;
      since_ = Clock::now();
      drawLocked();
    }
    if (!timer_.running()) timer_.repeat(std::chrono::milliseconds(100), [this] { tick(); });
  }

  void progress(std::string_view text) override {
    if (!timer_.running()) {
      show(text);
      return;
    }
    last_ = printable(text);
    MutexLock lock(mutex_);
    shown_ = last_;
  }

  const std::string& last() const override { return last_; }

  void finish() override {
    if (!timer_.running()) return;
    timer_.stop();
    MutexLock lock(mutex_);
    drawLocked();
    writeAll(fd_, "\n");
  }

 private:
  using Clock = std::chrono::steady_clock;

  void tick() {
    MutexLock lock(mutex_);
    drawLocked();
  }

  int widthLocked() const {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }

  void drawLocked() DBHOST_REQUIRES(mutex_) {
    const double seconds = std::chrono::duration<double>(Clock::now() - since_).count();
    writeAll(fd_, "\r" + terminalText(shown_, seconds, widthLocked()) + "\x1b[K");
  }

  int fd_;
  std::string last_;  // read by the main thread only
  Mutex mutex_;
  std::string shown_ DBHOST_GUARDED_BY(mutex_);
  Clock::time_point since_ DBHOST_GUARDED_BY(mutex_);
  parallel::Worker timer_{"status line"};  // started and stopped by the main thread
};

}  // namespace

std::string StatusLine::terminalText(std::string_view message, double seconds, int width) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "  (%.1f s)", seconds < 0 ? 0.0 : seconds);
  const int room = width - 1;
  if (room <= 0) return {};
  const int suffixWidth = displayWidth(suffix);
  if (displayWidth(message) + suffixWidth <= room) return std::string(message) + suffix;
  if (room > suffixWidth) return fitWidth(message, room - suffixWidth) + suffix;
  return fitWidth(message, room);
}

std::unique_ptr<StatusLine> StatusLine::forDescriptor(int fd) {
  if (::isatty(fd)) return std::make_unique<TerminalStatusLine>(fd);
  return std::make_unique<PlainStatusLine>(fd);
}

}  // namespace dbhost::ui

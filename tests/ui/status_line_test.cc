#include "ui/status_line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ui/text_width.h"

namespace dbhost::ui {
namespace {

std::string drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(StatusLine, PlainFormIsOneLinePerMessage) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    auto status = StatusLine::forDescriptor(fds[1]);
    EXPECT_EQ(status->last(), "");
    status->show("Creating Tables - Please be Patient");
    status->show("Removing Temporary Tables");
    status->show("bad\x1b[2J");
    status->finish();
    EXPECT_EQ(status->last(), "bad\u241b[2J");
  }
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "Creating Tables - Please be Patient\nRemoving Temporary Tables\nbad\u241b[2J\n");
  ::close(fds[0]);
}

TEST(StatusLine, PlainFormWritesNoProgress) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    auto status = StatusLine::forDescriptor(fds[1]);
    status->progress("Printing MAILLABL: page 1 of 2");
    status->show("Marking Category 1");
    status->progress("Marking Category 1: 50%");
    status->finish();
    EXPECT_EQ(status->last(), "Marking Category 1");
  }
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "Marking Category 1\n");
  ::close(fds[0]);
}

struct TextCase {
  const char* message;
  double seconds;
  int width;
  const char* expected;
};

TEST(StatusLine, TerminalTextIsCutToTheWidthKeepingTheTime) {
  const TextCase cases[] = {
      {"Marking Category 2", 3.24, 80, "Marking Category 2  (3.2 s)"},
      {"Marking Category 2", 0, 80, "Marking Category 2  (0.0 s)"},
      {"Removing Temporary Tables", 12.0, 20, "Removing   (12.0 s)"},  // 19 columns: one is left free
      {"Removing Temporary Tables", 1.0, 10, "Removing "},            // no room for the time
      {"anything", 1.0, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusLine::terminalText(c.message, c.seconds, c.width), c.expected) << c.message << " @" << c.width;
  }
}

class TerminalStatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 40;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(TerminalStatusLine, RedrawsInPlaceWithTheRunningTime) {
  auto status = StatusLine::forDescriptor(slave_);
  status->show("Marking Category 1");
  status->show("Marking Category 2");
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  const std::string out = drain(master_);
  // Every draw returns to the line's start and clears what is left of it.
  EXPECT_EQ(out.rfind("\rMarking Category 1  (0.0 s)\x1b[K", 0), 0u) << out;
  EXPECT_NE(out.find("\rMarking Category 2  (0.0 s)\x1b[K"), std::string::npos);
  EXPECT_EQ(out.find('\n'), std::string::npos) << "no message may start a new line";
  // The timer has redrawn the current message with its time running.
  const std::regex later("\rMarking Category 2  \\(0\\.[2-9] s\\)\x1b\\[K");
  EXPECT_TRUE(std::regex_search(out, later)) << out;

  status->finish();
  const std::string end = drain(master_);
  EXPECT_NE(end.find("Marking Category 2"), std::string::npos);
  EXPECT_EQ(end.back(), '\n');
  EXPECT_EQ(status->last(), "Marking Category 2");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(drain(master_), "") << "the timer stops at finish()";
}

TEST_F(TerminalStatusLine, ProgressReplacesTheTextWithItsTimeRunningOn) {
  auto status = StatusLine::forDescriptor(slave_);
  status->progress("Printing: page 1 of 3");  // no message yet: starts one
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  status->progress("Printing: page 2 of 3");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  status->progress("Printing: page 3 of 3");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(status->last(), "Printing: page 3 of 3");
  const std::string out = drain(master_);
  EXPECT_EQ(out.rfind("\rPrinting: page 1 of 3  (0.0 s)\x1b[K", 0), 0u) << out;
  EXPECT_EQ(out.find('\n'), std::string::npos) << "progress may not start a new line";
  // Drawn by the timer, with the time since the first page.
  const std::regex later("\rPrinting: page 3 of 3  \\((0\\.[6-9]|[1-9][0-9]*\\.[0-9]) s\\)\x1b\\[K");
  EXPECT_TRUE(std::regex_search(out, later)) << out;
  EXPECT_EQ(out.find("page 2 of 3  (0.0 s)"), std::string::npos) << out;
  status->finish();
}

TEST_F(TerminalStatusLine, LongMessageIsCutToTheTerminalNeverWrapped) {
  auto status = StatusLine::forDescriptor(slave_);
  const std::string message(100, 'x');
  status->show(message);
  status->finish();
  const std::string out = drain(master_);
  const std::regex draw("\r([^\r\x1b]*)\x1b\\[K");
  int draws = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), draw), end; it != end; ++it) {
    ++draws;
    const std::string line = (*it)[1];
    EXPECT_LE(displayWidth(line), 39) << line;
    EXPECT_TRUE(line.ends_with(" s)")) << line;
  }
  EXPECT_GE(draws, 2);  // shown, then drawn again at finish()

  // A resize is followed at the next draw.
  winsize wide{};
  wide.ws_row = 24;
  wide.ws_col = 120;
  ASSERT_EQ(::ioctl(slave_, TIOCSWINSZ, &wide), 0);
  status->show(message);
  status->finish();
  EXPECT_NE(drain(master_).find("\r" + message + "  (0.0 s)\x1b[K"), std::string::npos);
}

}  // namespace
}  // namespace dbhost::ui

// The terminal's keys through ncurses itself, fed through a pipe under the
// terminal types people run: each key arrives whole in the terminal entry's
// form and in the common others, and Esc alone still closes.
#include "ui/ncurses_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace dbhost::ui {
namespace {

// A keyboard made of a pipe: what send() writes is what the screen reads as typed, while its
// drawing goes to /dev/null. The object owns both streams and the pipe's write end, and the screen
// borrows the streams.
class PipedTerminal {
 public:
  explicit PipedTerminal(const char* type) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    // From here the stream owns the read end, so the destructor closes it with fclose and never by
    // its descriptor.
    input_ = ::fdopen(fds[0], "r");
    writeFd_ = fds[1];
    output_ = std::fopen("/dev/null", "w");
    screen_ = std::make_unique<NcursesScreen>(NcursesScreen::Terminal{type, output_, input_, 20});
  }
  ~PipedTerminal() {
    // The screen goes first because it was given both streams; closing them before would leave it
    // with dangling pointers while it shuts down.
    screen_.reset();
    if (writeFd_ >= 0) ::close(writeFd_);
    std::fclose(input_);
    std::fclose(output_);
  }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(writeFd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // With the only write end closed, the reader meets end of file once the bytes already sent are
  // used up. The -1 keeps the destructor from closing the descriptor a second time.
  void endInput() {
    ::close(writeFd_);
    writeFd_ = -1;
  }
  // The next key, past the waits in which none came.
  Key key() {
    // Bounded, so a key that never comes fails the test instead of hanging it. Key::Closed is not
    // None and is returned like any key.
    for (int i = 0; i < 50; ++i) {
      const Key k = screen_->readKey();
      if (k.kind != Key::None) return k;
    }
    return {};
  }
  // True when no key is waiting.
  bool quiet() { return screen_->readKey().kind == Key::None; }

 private:
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  int writeFd_ = -1;
  std::unique_ptr<NcursesScreen> screen_;
};

class TerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalKeys, ArriveWholeInEveryCommonForm) {
  struct Case {
    const char* bytes;
    Key::Kind kind;
  };
  // Home comes in five forms, of which a terminal's entry names at most a few; the rest must be
  // recognised under each terminal type all the same.
  const Case cases[] = {
      {"\x1b[1~", Key::Home},     {"\x1b[H", Key::Home},     {"\x1bOH", Key::Home},    {"\x1b[7~", Key::Home},
      {"\x1b[4~", Key::End},      {"\x1b[F", Key::End},      {"\x1bOF", Key::End},     {"\x1b[8~", Key::End},
      {"\x1b[5~", Key::PageUp},   {"\x1b[6~", Key::PageDown}, {"\x1b[A", Key::Up},      {"\x1bOA", Key::Up},
      {"\x1b[B", Key::Down},      {"\x1bOB", Key::Down},     {"\x1b[C", Key::Right},   {"\x1bOC", Key::Right},
      {"\x1b[D", Key::Left},      {"\x1bOD", Key::Left},     {"\x1b[Z", Key::BackTab}, {"\x1b[1;5H", Key::Home},
      {"\x1b[1;5A", Key::Up},     {"\x1b[6;5~", Key::PageDown}, {"\t", Key::Tab},        {"q", Key::Char},
  };
  PipedTerminal terminal(GetParam());
  for (const auto& c : cases) {
    terminal.send(c.bytes);
    // The + 1 skips the ESC so that a failure message does not send it to the terminal; for the
    // one-byte cases it prints nothing.
    EXPECT_EQ(terminal.key().kind, c.kind) << GetParam() << ": " << (c.bytes + 1);
    // Had only part of a sequence been taken, the rest would turn up here as typed characters,
    // such as '~'.
    EXPECT_TRUE(terminal.quiet()) << GetParam() << ": bytes of " << (c.bytes + 1) << " left over";
  }
  // A key the windows do not use is read whole and passed over.
  terminal.send("\x1b[15~\x1b[3~x");
  EXPECT_EQ(terminal.key(), Key::character('x')) << GetParam();
}

TEST_P(TerminalKeys, EscAloneCloses) {
  PipedTerminal terminal(GetParam());
  terminal.send("\x1b");
  EXPECT_EQ(terminal.key().kind, Key::Escape) << GetParam();
  // Both bytes are there at once, yet the second Esc must neither be swallowed nor join the first
  // into one key.
  terminal.send("\x1b\x1b");
  EXPECT_EQ(terminal.key().kind, Key::Escape) << GetParam();
  EXPECT_EQ(terminal.key().kind, Key::Escape) << GetParam() << ": the second Esc";
  // No sequence starts with q, so the Esc stands alone and the q must be kept for the next read.
  terminal.send("\x1bq");
  EXPECT_EQ(terminal.key().kind, Key::Escape) << GetParam();
  EXPECT_EQ(terminal.key(), Key::character('q')) << GetParam();
  terminal.endInput();
  EXPECT_EQ(terminal.key().kind, Key::Closed) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(CommonTerminals, TerminalKeys,
                         ::testing::Values("xterm", "xterm-256color", "screen", "screen-256color", "tmux-256color"),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names: "xterm-256color" becomes "xterm_256color".
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace dbhost::ui

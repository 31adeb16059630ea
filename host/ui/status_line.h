// The status line: one message at a time, each replacing the last.
//
// On a terminal the line is redrawn in place on stderr (with the time the
// current message has stood); elsewhere each message is one line of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dbhost::ui {

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Shows `text`, replacing the previous message.
  virtual void show(std::string_view text) = 0;
  // The last message shown ("" before any).
  virtual const std::string& last() const = 0;
  // Ends the line so that later output starts on a line of its own; the
  // last message stays visible.
  virtual void finish() = 0;

  // The status line for file descriptor `fd` (2 for stderr): in place when
  // it is a terminal, one line per message otherwise.
  static std::unique_ptr<StatusLine> forDescriptor(int fd);
};

}  // namespace dbhost::ui

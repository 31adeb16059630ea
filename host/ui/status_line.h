// The status line: one message at a time, each replacing the last.
//
// On a terminal the line is redrawn in place on stderr (with the time the
// current message has stood); elsewhere each message is one line of its own.
//
// Terminal form: each redraw is "\r" + the line + "\x1b[K" (clear to the end
// of the line), for example "Marking Category 2  (3.2 s)". A background
// thread redraws the line every tenth of a second so that the time runs
// while the script works. The line is cut to the terminal's width (asked
// at every redraw, so a resize is followed), never wrapped.
// Plain form: "<message>\n" per message, nothing else.
//
// REQUIRES: finish() is called before anything else draws on the terminal
// (the table windows, an error message), so the two do not overlap.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dbhost::ui {

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Shows `text`, replacing the previous message. Control characters in
  // `text` are shown as visible marks (see printable()). After finish(),
  // starts a new line.
  virtual void show(std::string_view text) = 0;
  // Progress of the current work on a terminal: shows `text` in place of
  // the current message, its time running on from that message's start
  // (the first progress, with no message standing, starts one). The
  // terminal form draws it with its next redraw, so it may be called as
  // often as work advances. The plain form writes nothing: progress is for
  // someone watching, and batch output stays one line per message.
  virtual void progress(std::string_view text) { static_cast<void>(text); }
  // The last message shown ("" before any).
  virtual const std::string& last() const = 0;
  // Ends the line so that later output starts on a line of its own; the
  // last message stays visible. Stops the terminal form's timer. Calling it
  // again, or before any message, does nothing.
  virtual void finish() = 0;

  // The status line for file descriptor `fd` (2 for stderr): in place when
  // it is a terminal, one line per message otherwise. The descriptor stays
  // owned by the caller and must outlive the status line.
  static std::unique_ptr<StatusLine> forDescriptor(int fd);

  // The terminal form's text for `message` shown for `seconds`, cut to fit
  // `width` columns (one column is left free so that the terminal never
  // wraps): "message  (3.2 s)". The time is kept when the message is cut.
  static std::string terminalText(std::string_view message, double seconds, int width);
};

}  // namespace dbhost::ui

// The table windows a script opened, one shown at a time.
//
// Screen layout, top to bottom: the title line (table name, record count,
// the records on screen, which window of how many), the headings, the
// records, a line of key help, and the status line with the script's last
// message. Keys: Tab / Shift-Tab / a digit switch windows; Up, Down, PgUp,
// PgDn, Home, End scroll the records; Left, Right scroll the columns; q or
// Esc closes the window; Q closes all. A screen smaller than kMinRows x
// kMinCols says so instead of drawing the window; scroll keys wait until
// the window is drawn again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/screen.h"
#include "ui/table_window.h"

namespace dbhost::ui {

class WindowSet {
 public:
  static constexpr int kMinRows = 5;
  static constexpr int kMinCols = 24;
  static constexpr int kFrameRows = 4;  // title, headings, help, status

  WindowSet(std::vector<std::unique_ptr<TableWindow>> windows, std::string status);

  bool empty() const { return windows_.empty(); }
  std::size_t size() const { return windows_.size(); }
  // REQUIRES: !empty().
  std::size_t current() const { return current_; }
  TableWindow& currentWindow() { return *windows_[current_]; }

  // Handles a key: switching and closing here, scrolling in the current
  // window. Returns what to draw again. Key::Closed closes every window.
  Redraw onKey(const Key& key);

  // Called when no key came: redraws the title once a count arrives.
  Redraw onIdle();

  // Draws what `what` names. Lays the current window out for the screen's
  // size first. Does nothing when empty().
  void draw(Screen& screen, Redraw what);

 private:
  bool tooSmall(const Screen& screen) const;
  Redraw switchTo(std::size_t index);
  void close(std::size_t index);

  std::vector<std::unique_ptr<TableWindow>> windows_;
  std::string status_;
  std::size_t current_ = 0;
  bool laidOut_ = false;  // the current window was drawn on a large enough screen
};

}  // namespace dbhost::ui

#include "ui/window_set.h"

#include "ui/text_width.h"

namespace dbhost::ui {

namespace {

constexpr std::string_view kHelp =
    "Tab/S-Tab/1-9 window  Up Down PgUp PgDn Home End records  Left Right columns  q/Esc close  Q close all";

}  // namespace

WindowSet::WindowSet(std::vector<std::unique_ptr<TableWindow>> windows, std::string status)
    : windows_(std::move(windows)), status_(printable(status)) {}

Redraw WindowSet::switchTo(std::size_t index) {
  if (index >= windows_.size() || index == current_) return Redraw::None;
  current_ = index;
  laidOut_ = false;
  return Redraw::All;
}

void WindowSet::close(std::size_t index) {
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
  laidOut_ = false;
  if (current_ >= windows_.size() && current_ > 0) current_ = windows_.size() - 1;
}

Redraw WindowSet::onKey(const Key& key) {
  if (windows_.empty()) return Redraw::None;
  switch (key.kind) {
    case Key::Tab: return switchTo((current_ + 1) % windows_.size());
    case Key::BackTab: return switchTo((current_ + windows_.size() - 1) % windows_.size());
    case Key::Escape: close(current_); return Redraw::All;
    case Key::Resize: return Redraw::All;
    case Key::Closed: windows_.clear(); return Redraw::None;
    case Key::Char:
      if (key.ch == 'q') {
        close(current_);
        return Redraw::All;
      }
      if (key.ch == 'Q') {
        windows_.clear();
        return Redraw::None;
      }
      if (key.ch >= '1' && key.ch <= '9') return switchTo(static_cast<std::size_t>(key.ch - '1'));
      if (key.ch == '0') return switchTo(9);
      return Redraw::None;
    default:
      // Scrolling waits until the window has been laid out on a screen
      // large enough for it.
      if (!laidOut_) return Redraw::None;
      return currentWindow().onKey(key);
  }
}

Redraw WindowSet::onIdle() {
  if (windows_.empty()) return Redraw::None;
  return currentWindow().countArrived() ? Redraw::Body : Redraw::None;
}

bool WindowSet::tooSmall(const Screen& screen) const {
  return screen.rows() < kMinRows || screen.cols() < kMinCols;
}

void WindowSet::draw(Screen& screen, Redraw what) {
  if (windows_.empty() || what == Redraw::None) return;
  const int rows = screen.rows();
  const int cols = screen.cols();
  laidOut_ = !tooSmall(screen);
  if (!laidOut_) {
    screen.clear();
    const std::string need = std::to_string(kMinCols) + "x" + std::to_string(kMinRows);
    const std::string lines[] = {"Terminal too small", "(needs " + need + ")", "Q quits"};
    for (int i = 0; i < rows && i < 3 && cols > 0; ++i) {
      screen.put(i, 0, fitWidth(lines[i], cols), Attr::Warning);
    }
    screen.refresh();
    return;
  }
  TableWindow& window = currentWindow();
  window.setArea(rows - kFrameRows, cols);
  if (what == Redraw::All) screen.clear();

  // Title: name and count on the left; position and window number on the right.
  const std::string left = " " + window.title();
  std::string right = window.position();
  if (!right.empty()) right += "  ";
  right += "window " + std::to_string(current_ + 1) + "/" + std::to_string(windows_.size()) + " ";
  const int gap = cols - displayWidth(left) - displayWidth(right);
  const std::string title = gap >= 1 ? left + std::string(static_cast<std::size_t>(gap), ' ') + right : left;
  screen.put(0, 0, padWidth(title, cols), Attr::Title);
  window.draw(screen, 1);

  if (what == Redraw::All) {
    screen.put(rows - 2, 0, padWidth(kHelp, cols), Attr::Help);
    screen.put(rows - 1, 0, padWidth(status_, cols), Attr::Status);
  }
  screen.refresh();
}

}  // namespace dbhost::ui

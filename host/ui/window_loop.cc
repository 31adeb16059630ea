#include "ui/window_loop.h"

namespace dbhost::ui {

void runWindows(WindowSet& windows, Screen& screen) {
  windows.draw(screen, Redraw::All);
  while (!windows.empty()) {
    const Key key = screen.readKey();
    const Redraw what = key.kind == Key::None ? windows.onIdle() : windows.onKey(key);
    windows.draw(screen, what);
  }
}

}  // namespace dbhost::ui

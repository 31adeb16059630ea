// The windows' event loop: draw, read a key, let the windows handle it,
// draw what it changed, until every window is closed.
#pragma once

#include "ui/screen.h"
#include "ui/window_set.h"

namespace dbhost::ui {

// Shows `windows` on `screen` until all are closed (by q, Esc, Q, or the
// end of input). Throws dbhost::Error when a table cannot be read.
void runWindows(WindowSet& windows, Screen& screen);

}  // namespace dbhost::ui

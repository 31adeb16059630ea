// Table windows: the tables a script opened, shown when it ends.
//
// On a terminal the windows are interactive (switch, scroll, close); without
// one (or when asked) each window is one line on `out`: the table's name and
// its record count, in the order the windows were opened.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "store/catalog.h"

namespace dbhost::ui {

struct WindowRequest {
  std::string table;  // the name as the script gave it (":WORK:mail.db")
};

struct WindowOptions {
  bool interactive = false;  // true: draw on the terminal and wait for keys
  std::string statusText;    // the script's last status message
};

// Shows the windows. Throws dbhost::Error naming a table that cannot be opened.
void showTableWindows(store::Catalog& catalog, const std::vector<WindowRequest>& windows,
                      const WindowOptions& options, std::ostream& out);

}  // namespace dbhost::ui

// Table windows: the tables a script opened, shown when it ends, and the
// script's closing line after them.
//
// On a terminal the windows are interactive (switch, scroll, close); without
// one (or when asked) each window is one line on `out`: the table's name and
// its record count, in the order the windows were opened.
//
// The batch line has this fixed form, for people and for tests that read it:
//     <TABLE>: <count> record[s]
// where <TABLE> is the table file's name ("MAIL.DB") and <count> a decimal
// integer with no separators, "record" for 1 and "records" otherwise — for
// example
//     MAIL.DB: 3214 records
//     SUMPOSTG.DB: 1 record
//
// The closing line (Host::closingMessage) comes last, on a line of its own on
// `out`: after the batch lines, or on a terminal once the user has closed
// every window and the terminal is back as it was.
//
// Every table is opened (read-only, under the directory's shared lock)
// before anything is shown, so a table that cannot be opened fails the call
// before any output. Records are read as they come into view; see
// window_set.h for the screen and its keys.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "store/catalog.h"

namespace dbhost::ui {

struct WindowRequest {
  std::string table;  // the name as the script gave it (":WORK:mail.db")
  // A name from the command line, where a table may also be a file path
  // ("MAIL.DB" in the current directory). Without it a bare name means alias
  // WORK, and only a name with a '/' (never a table name) is a path.
  bool allowPath = false;
};

struct WindowOptions {
  bool interactive = false;  // true: draw on the terminal and wait for keys
  std::string statusText;    // the script's last status message
  std::string closingLine;   // the script's closing line; none when empty
};

// Shows the windows: with options.interactive on the terminal of standard
// input and output until the user closes them all, else as batch lines on
// `out`; then options.closingLine (its control characters as marks), also
// when there are no windows. A table is a name for catalog.resolve (a bare name means alias
// WORK), or with allowPath also a file path. Throws dbhost::Error naming a table that cannot be
// opened or read, or when the terminal cannot be used.
// REQUIRES (interactive): the status line is finished.
void showTableWindows(store::Catalog& catalog, const std::vector<WindowRequest>& windows,
                      const WindowOptions& options, std::ostream& out);

}  // namespace dbhost::ui

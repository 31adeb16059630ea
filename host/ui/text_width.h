// Display widths of UTF-8 text in terminal columns.
//
// The status line and the windows cut and pad texts by the columns they take
// on a terminal, not by bytes: a wide (East Asian) character takes two
// columns, a combining mark none. Widths come from ICU's character
// properties, so they do not depend on the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::ui {

// The columns `text` takes. Invalid UTF-8 bytes count one column each (they
// are shown as '?' by printable()).
int displayWidth(std::string_view text);

// The leading characters of `text` that fit in `columns` (>= 0), never
// cutting a character in two.
std::string fitWidth(std::string_view text, int columns);

// `text` fitted to `columns` and padded with blanks to exactly that width,
// on the right (alignRight = false) or on the left.
std::string padWidth(std::string_view text, int columns, bool alignRight = false);

// `text` with every control character (C0, DEL, C1, line and paragraph
// separators) and every invalid UTF-8 byte replaced by '?', so that a stored
// value can never move the cursor or change the terminal's state.
std::string printable(std::string_view text);

}  // namespace dbhost::ui

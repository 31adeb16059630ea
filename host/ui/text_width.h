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

// The marks that stand for what a terminal cannot show as it is. Each takes
// one column.
inline constexpr std::string_view kLineBreakMark = "\u23ce";    // a line break
inline constexpr std::string_view kReplacementMark = "\ufffd";  // an invalid byte, a C1 control
inline constexpr std::string_view kCutMark = "\u2026";          // the end of a value that was cut

// The columns `text` takes. Invalid UTF-8 bytes count one column each (they
// are shown as kReplacementMark by printable()).
int displayWidth(std::string_view text);

// The leading characters of `text` that fit in `columns` (>= 0), never
// cutting a character in two.
std::string fitWidth(std::string_view text, int columns);

// `text` fitted to `columns` and padded with blanks to exactly that width,
// on the right (alignRight = false) or on the left.
std::string padWidth(std::string_view text, int columns, bool alignRight = false);

// `text` fitted to `columns` (>= 0) as a cell of a window: whole when it
// fits, else its leading characters and kCutMark in exactly `columns`
// columns or fewer, so that a cut value never passes for a whole one.
std::string fitCell(std::string_view text, int columns);

// `text` with every control character replaced by a visible mark of one
// column, so that a stored value can never move the cursor or change the
// terminal's state and a multi-line value reads as one line: a line break
// (LF, CR, CR LF as one, NEL, line and paragraph separators) becomes
// kLineBreakMark ("Floor 3\r\n4292 Willow Ct" is "Floor 3⏎4292 Willow Ct"),
// another C0 control or DEL its control picture (a tab is U+2409), a C1
// control or an invalid UTF-8 byte kReplacementMark.
std::string printable(std::string_view text);

}  // namespace dbhost::ui

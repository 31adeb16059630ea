// Paints a layout as plain text for a terminal: a character grid per page
// in which boxes keep their places, so the column groups stay side by side.
// Ten columns to the inch from the left margin; one line per 0.18 in (a
// list row), each line of a box's text on a line of its own.
#pragma once

#include <ostream>

#include "render/report_layout.h"

namespace dbhost::render {

// Writes the pages of `layout` to `out`; pages are parted by a rule. The
// layout should come from ApproximateMeasurer-fitted text (one character a
// column). Trailing blanks and the empty lines at a page's head and foot are left
// out.
void paintText(const Layout& layout, double leftMargin, std::ostream& out);

}  // namespace dbhost::render

// Cutting a line of text to a width with an ellipsis, as a label does with
// a line too wide for it at its smallest size.
//
// The cut falls between grapheme clusters (a letter and its accents stay
// together), and is found by binary search over them: a line of n
// characters costs about log2(n) measurements, not n, however long it is.
#pragma once

#include <string>
#include <string_view>

#include "render/report_layout.h"

namespace dbhost::render {

// `line` when it fits `width` (inches) in `font`; else the longest leading
// part of it that, with its trailing blanks dropped and "…" added, fits;
// "" when not even the ellipsis fits. REQUIRES: widths measured by
// `measurer` grow with the text (a longer leading part is never narrower),
// as the advance widths of a line do.
std::string cutWithEllipsis(std::string_view line, double width, const FontDef& font, TextMeasurer& measurer);

}  // namespace dbhost::render

// Paints pages as plain text for a terminal: a character grid per page in
// which boxes keep their places, so the column groups stay side by side.
// Ten columns to the inch from the left margin. Lines follow the boxes down
// each column: a box starts as many lines below the box above it (the
// lowest earlier box it overlaps from left to right) as the distance
// between them holds 0.18 in (a list row), at least one line below that
// box's last line; boxes at one height share a line. So rows of lists that
// stand side by side keep to one line each, whatever their row heights.
#pragma once

#include <ostream>

#include "render/label_layout.h"
#include "render/report_layout.h"

namespace dbhost::render {

// Writes each page it is given to `out`; pages are parted by a rule as
// wide as the page between its margins. The layout should be fitted to the
// grid (ApproximateMeasurer or GridMeasurer). Trailing blanks and the empty
// lines at a page's head and foot are left out. A barcode (Page::barcodes)
// is written as its 65 letters (F, A, D, T) on a line of its own where it
// stands, following its label's lines.
//
// With `firstPageTop` (inches from the paper's top, >= 0), the first page
// keeps its empty lines from that height down to its first box: the free
// positions at the head of a partly used label sheet stay free in the text
// as on the paper.
class TextWriter : public PageSink {
 public:
  TextWriter(double pageWidth, double leftMargin, std::ostream& out, double firstPageTop = -1)
      : pageWidth_(pageWidth), leftMargin_(leftMargin), firstPageTop_(firstPageTop), out_(out) {}
  void page(int number, const Page& page) override;

 private:
  double pageWidth_, leftMargin_, firstPageTop_;
  std::ostream& out_;
};

// A measurer for text output: every character takes one column of the grid.
class GridMeasurer : public TextMeasurer {
 public:
  double width(std::string_view text, const FontDef& font) override;
};

// Writes the pages of `layout` to `out` as TextWriter does.
void paintText(const Layout& layout, double leftMargin, std::ostream& out);

}  // namespace dbhost::render

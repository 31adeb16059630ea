// Text that the painting library measures and draws with cairo: the common
// face of PangoText (shaped) and GlyphText (glyph by glyph), so that one
// painter serves either.
#pragma once

#include <cairo.h>

#include "render/report_layout.h"

namespace dbhost::render {

class CairoText : public TextMeasurer {
 public:
  // Draws the boxes of `page` on `cr`, whose user space is points from the
  // paper's top-left corner. Each box's text starts at its top edge and is
  // aligned within its width.
  virtual void paintPage(cairo_t* cr, const Page& page) = 0;
};

}  // namespace dbhost::render

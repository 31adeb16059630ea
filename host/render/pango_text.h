// Text through pango and cairo, shared by the PDF and PNG painters (part of
// the painting library).
//
// One pango context at 72 units per inch, so that a point is a unit and the
// layout's inches map to points by 72. Glyph positions are not rounded and
// metrics are not hinted, so that text measures the same at any scale: a
// PDF page and a PNG page at any resolution lay out alike. Fonts come
// through fontconfig ("Arial" finds a metric-compatible face where Arial is
// not installed).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string_view>

#include "render/cairo_text.h"

namespace dbhost::render {

class PangoText : public CairoText {
 public:
  PangoText();
  ~PangoText() override;
  PangoText(const PangoText&) = delete;
  PangoText& operator=(const PangoText&) = delete;

  // TextMeasurer: the logical width of `text` in inches.
  double width(std::string_view text, const FontDef& font) override;

  // CairoText.
  void paintPage(cairo_t* cr, const Page& page) override;

  // The face fontconfig gives for `font` (a new reference, never null).
  // Throws dbhost::Error when there is none.
  PangoFont* loadFont(const FontDef& font);
  // The font options text is measured with (no hinting).
  const cairo_font_options_t* fontOptions() const { return pango_cairo_context_get_font_options(context_); }

 private:
  PangoLayout* layoutFor(std::string_view text, const FontDef& font);

  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
};

}  // namespace dbhost::render

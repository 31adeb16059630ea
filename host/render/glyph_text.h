// Text set glyph by glyph, for reports of many short lines (labels): each
// character's glyph and advance are looked up once per face, a line's width
// is the sum of its advances, and a page's lines are drawn in one run of
// glyphs per font size. No kerning or shaping: what is measured is exactly
// what is drawn. A line with a character the face lacks is measured and
// drawn through pango, which finds another face for it. Part of the
// painting library.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/cairo_text.h"
#include "render/pango_text.h"

namespace dbhost::render {

class GlyphText : public CairoText {
 public:
  GlyphText();
  ~GlyphText() override;

  // TextMeasurer: the advance width of `text` in inches.
  double width(std::string_view text, const FontDef& font) override;

  // CairoText: each box's first line starts at its top edge.
  void paintPage(cairo_t* cr, const Page& page) override;

 private:
  struct Glyph {
    unsigned long index = 0;
    double advance = 0;  // in points per point of font size
  };
  struct Face {
    PangoFont* font = nullptr;
    cairo_font_face_t* face = nullptr;
    cairo_scaled_font_t* unit = nullptr;  // the face at a reference size
    double ascent = 0;                    // per point of size
    std::array<Glyph, 128> ascii{};
    std::array<bool, 128> asciiKnown{};
    std::unordered_map<char32_t, Glyph> others;
  };
  Face& faceFor(const FontDef& font);
  const Glyph& glyphOf(Face& face, char32_t c);
  // Appends the glyphs of `text` from x (points) on `baseline`; false when
  // the face lacks one of its characters.
  bool appendGlyphs(Face& face, std::string_view text, double size, double x, double baseline,
                    std::vector<cairo_glyph_t>& out, double* width);

  PangoText fallback_;  // also loads the faces
  std::map<std::string, std::unique_ptr<Face>> faces_;  // by family, weight and style
  std::vector<cairo_glyph_t> scratch_;
};

}  // namespace dbhost::render

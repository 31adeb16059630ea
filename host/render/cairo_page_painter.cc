#include "render/cairo_page_painter.h"

#include <cmath>
#include <type_traits>

#include "render/glyph_text.h"
#include "render/pango_text.h"
#include "render/png_painter.h"

namespace dbhost::render {

namespace {

// Thin grey outlines of the labels, for a proof on plain paper.
void paintOutlines(cairo_t* cr, const Page& page) {
  if (page.outlines.empty()) return;
  const double r = page.outlineRadius * 72;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 0.5);
  for (const Rect& c : page.outlines) {
    const double x = c.left * 72, y = c.top * 72, w = c.width * 72, h = c.height * 72;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

CairoPagePainter::CairoPagePainter(TextSetting setting) {
  if (setting == TextSetting::Glyphs)
    text_ = std::make_unique<GlyphText>();
  else
    text_ = std::make_unique<PangoText>();
}

PagePaint CairoPagePainter::paint() {
  return [text = text_.get()](cairo_t* cr, const Page& page) {
    paintOutlines(cr, page);
    text->paintPage(cr, page);
  };
}

std::unique_ptr<PageDocument> CairoPagePainter::pdf(file::OutputFile& out, const std::string& title, double width,
                                                    double height, Date created) {
  return std::make_unique<PdfWriter>(out, title, width, height, created, paint());
}

std::unique_ptr<PageDocument> CairoPagePainter::png(file::FileSystem& files, const std::filesystem::path& base,
                                                    double width, double height, double dpi) {
  return std::make_unique<PngWriter>(files, base, width, height, dpi, paint());
}

}  // namespace dbhost::render

static_assert(std::is_same_v<decltype(&dbhost_paint_new_painter_1), dbhost::render::PagePainterFactory>,
              "the entry point's type is the one libdbhost calls");

extern "C" dbhost::render::PagePainter* dbhost_paint_new_painter_1(dbhost::render::TextSetting setting) {
  return new dbhost::render::CairoPagePainter(setting);
}

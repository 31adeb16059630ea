// The painting library's PagePainter: text set by PangoText or GlyphText,
// pages painted by BatchedPdfWriter and PngWriter, each page's label outlines drawn
// under its text and its barcodes (Page::barcodes) over it, at the places
// imb_geometry.h gives. The library's one entry point, kPagePainterFactory, makes
// these.
#pragma once

#include <memory>

#include "render/cairo_text.h"
#include "render/page_painter.h"
#include "render/pdf_painter.h"

namespace dbhost::render {

class CairoPagePainter : public PagePainter {
 public:
  // Throws dbhost::Error when fontconfig gives no fonts.
  explicit CairoPagePainter(TextSetting setting);

  double width(std::string_view text, const FontDef& font) override { return text_->width(text, font); }
  std::unique_ptr<PageDocument> pdf(file::OutputFile& out, const std::string& title, double width, double height,
                                    Date created) override;
  std::unique_ptr<PageDocument> png(file::FileSystem& files, const std::filesystem::path& base, double width,
                                    double height, double dpi) override;

 private:
  TextSetting setting_;
  std::shared_ptr<CairoText> text_;  // for measuring, and painting on the calling thread
};

}  // namespace dbhost::render

extern "C" dbhost::render::PagePainter* dbhost_paint_new_painter_2(dbhost::render::TextSetting setting);

// Paints pages as a PDF file: one PDF page per layout page, fonts embedded
// (cairo embeds the subsets used). Pages are written as they come, so a
// document of any length is painted in the memory of one page.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dbhost/value.h"
#include "render/label_layout.h"
#include "render/pango_text.h"
#include "render/report_layout.h"

namespace dbhost::render {

// Draws one page on a cairo context whose user space is points from the
// paper's top-left corner (PangoText::paintPage, GlyphText::paintPage).
using PagePaint = std::function<void(cairo_t*, const Page&)>;

class PdfWriter : public PageSink {
 public:
  // Starts `file`, pages of `width` x `height` inches, titled `title`. The
  // document's creation date is `created` (midnight UTC), so that two
  // renderings on one day give the same file.
  PdfWriter(const std::filesystem::path& file, const std::string& title, double width, double height, Date created,
            PagePaint paint);
  ~PdfWriter() override;
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  void page(int number, const Page& page) override;
  // Completes the file. Throws dbhost::Error naming the file when cairo fails.
  void finish();

 private:
  std::filesystem::path file_;
  std::string title_;
  PagePaint paint_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Writes `layout` to `file` through `text`. Throws as PdfWriter::finish.
void paintPdf(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file);

}  // namespace dbhost::render

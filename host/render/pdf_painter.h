// Paints pages as a PDF document: one PDF page per layout page, fonts
// embedded (cairo embeds the subsets used), written through the file layer
// as the pages come, so that a document of any length is painted in the
// memory of one page. Part of the painting library.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dbhost/value.h"
#include "file/file_system.h"
#include "render/cairo_stream.h"
#include "render/page_painter.h"
#include "render/pango_text.h"
#include "render/report_layout.h"

namespace dbhost::render {

// Draws one page on a cairo context whose user space is points from the
// paper's top-left corner (CairoText::paintPage, with the label outlines).
using PagePaint = std::function<void(cairo_t*, const Page&)>;

// A cairo PDF surface that writes through `write` (given `closure`), pages
// of `width` x `height` inches, titled `title` and dated `created`
// (midnight UTC), as PdfWriter makes its documents. The caller destroys it.
cairo_surface_t* newPdfSurface(cairo_write_func_t write, void* closure, double width, double height,
                               const std::string& title, Date created);

class PdfWriter : public PageDocument {
 public:
  // Starts a document in `out`, pages of `width` x `height` inches, titled
  // `title`. Its creation date is `created` (midnight UTC), so that two
  // renderings on one day give the same file.
  PdfWriter(file::OutputFile& out, const std::string& title, double width, double height, Date created,
            PagePaint paint);
  // A writer not finished leaves `out` holding an incomplete document.
  ~PdfWriter() override;
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Paints and writes one page. Throws dbhost::Error when cairo or the file
  // has failed, so that a long document stops at the first failure.
  void page(int number, const Page& page) override;
  // Completes the document. Throws as page().
  void finish() override;

 private:
  void check();

  CairoStream stream_;
  PagePaint paint_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Writes `layout` to `out` through `text`. Throws as PdfWriter; `out` then
// holds an incomplete document.
void paintPdf(const Layout& layout, PangoText& text, Date created, file::OutputFile& out);

// As paintPdf(), into a file made anew beside `file` and put in its place
// when complete (file::StagedFile): on failure `file` is as it was.
void paintPdfFile(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file);

}  // namespace dbhost::render

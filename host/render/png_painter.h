// Paints pages as PNG images, one file per page, on white. Part of the
// painting library.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "file/file_system.h"
#include "file/user_output.h"
#include "render/page_painter.h"
#include "render/pango_text.h"
#include "render/pdf_painter.h"
#include "render/report_layout.h"

namespace dbhost::render {

// Writes each page it is given to pngPagePath(base, number), `width` x
// `height` inches at `dpi` dots per inch. Each page is a file made anew
// beside its place (file::UserOutput, never a device) and closed once
// painted; finish() puts them all in place, so that a failure leaves the
// pages that were there. Throws dbhost::Error as checkPngResolution for
// a dpi out of range, and when cairo or a file fails.
class PngWriter : public PageDocument {
 public:
  PngWriter(file::FileSystem& files, std::filesystem::path base, double width, double height, double dpi,
            PagePaint paint);
  void page(int number, const Page& page) override;
  void finish() override;

 private:
  file::FileSystem& files_;
  std::filesystem::path base_;
  double width_, height_, dpi_;
  PagePaint paint_;
  std::vector<std::unique_ptr<file::UserOutput>> places_;
};

// Writes page `page` (0-based) of `layout` to `out` at `dpi` dots per inch.
// REQUIRES: page < layout.pages.size(). Throws as PngWriter.
void paintPngPage(const Layout& layout, PangoText& text, double dpi, std::size_t page, file::OutputFile& out);

}  // namespace dbhost::render

// Paints pages as PNG images, one file per page, on white.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render/label_layout.h"
#include "render/pango_text.h"
#include "render/pdf_painter.h"
#include "render/report_layout.h"

namespace dbhost::render {

// The file of page `page` (1-based) for output `base`: "sum.png" ->
// "sum-1.png", "sum-2.png", ...
std::filesystem::path pngPagePath(const std::filesystem::path& base, int page);

// Writes each page it is given to the file `fileFor(number)`, `width` x
// `height` inches at `dpi` dots per inch. Throws dbhost::Error naming the
// file when cairo fails, and on a resolution outside 1 to 1200 dpi.
class PngWriter : public PageSink {
 public:
  PngWriter(std::string report, double width, double height, double dpi,
            std::function<std::filesystem::path(int)> fileFor, PagePaint paint);
  void page(int number, const Page& page) override;

 private:
  std::string report_;
  double width_, height_, dpi_;
  std::function<std::filesystem::path(int)> fileFor_;
  PagePaint paint_;
};

// Writes page i of `layout` to files[i] at `dpi` dots per inch.
// REQUIRES: files.size() == layout.pages.size(). Throws as PngWriter.
void paintPng(const Layout& layout, PangoText& text, double dpi, const std::vector<std::filesystem::path>& files);

}  // namespace dbhost::render

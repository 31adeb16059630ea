#include "render/png_painter.h"

#include <cassert>
#include <cmath>

#include "dbhost/error.h"

namespace dbhost::render {

std::filesystem::path pngPagePath(const std::filesystem::path& base, int page) {
  std::filesystem::path file = base;
  file.replace_filename(base.stem().string() + "-" + std::to_string(page) + ".png");
  return file;
}

PngWriter::PngWriter(std::string report, double width, double height, double dpi,
                     std::function<std::filesystem::path(int)> fileFor, PagePaint paint)
    : report_(std::move(report)), width_(width), height_(height), dpi_(dpi), fileFor_(std::move(fileFor)),
      paint_(std::move(paint)) {
  if (!(dpi > 0 && dpi <= 1200)) throw Error("print " + report_ + ": PNG resolution must be 1 to 1200 dpi");
}

void PngWriter::page(int number, const Page& page) {
  const int width = static_cast<int>(std::lround(width_ * dpi_));
  const int height = static_cast<int>(std::lround(height_ * dpi_));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, dpi_ / 72.0, dpi_ / 72.0);
  paint_(cr, page);
  cairo_destroy(cr);
  const std::filesystem::path file = fileFor_(number);
  const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error("print " + report_ + ": writing " + file.string() + ": " + cairo_status_to_string(status));
}

void paintPng(const Layout& layout, PangoText& text, double dpi, const std::vector<std::filesystem::path>& files) {
  assert(files.size() == layout.pages.size());
  PngWriter writer(layout.report, layout.pageWidth, layout.pageHeight, dpi,
                   [&files](int number) { return files[static_cast<std::size_t>(number - 1)]; },
                   [&text](cairo_t* cr, const Page& page) { text.paintPage(cr, page); });
  for (std::size_t i = 0; i < layout.pages.size(); ++i) writer.page(static_cast<int>(i) + 1, layout.pages[i]);
}

}  // namespace dbhost::render

#include "render/png_painter.h"

#include <cassert>
#include <cmath>

#include "dbhost/error.h"
#include "render/cairo_stream.h"

namespace dbhost::render {

namespace {

void writePngPage(const Page& page, double width, double height, double dpi, const PagePaint& paint,
                  file::OutputFile& out) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(width * dpi)),
                                                        static_cast<int>(std::lround(height * dpi)));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, dpi / 72.0, dpi / 72.0);
  paint(cr, page);
  cairo_destroy(cr);
  CairoStream stream(out);
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, &CairoStream::write, &stream);
  cairo_surface_destroy(surface);
  stream.finish();
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error(std::string("the pages could not be drawn: ") + cairo_status_to_string(status));
}

}  // namespace

PngWriter::PngWriter(file::FileSystem& files, std::filesystem::path base, double width, double height, double dpi,
                     PagePaint paint)
    : files_(files), base_(std::move(base)), width_(width), height_(height), dpi_(dpi), paint_(std::move(paint)) {
  checkPngResolution(dpi, width, height);
}

void PngWriter::page(int number, const Page& page) {
  places_.push_back(
      std::make_unique<file::UserOutput>(files_, pngPagePath(base_, number), file::UserOutput::Devices::Refused));
  writePngPage(page, width_, height_, dpi_, paint_, places_.back()->out());
  places_.back()->close();
}

void PngWriter::finish() {
  for (auto& place : places_) place->finish();
}

void paintPngPage(const Layout& layout, PangoText& text, double dpi, std::size_t page, file::OutputFile& out) {
  assert(page < layout.pages.size());
  checkPngResolution(dpi, layout.pageWidth, layout.pageHeight);
  writePngPage(layout.pages[page], layout.pageWidth, layout.pageHeight, dpi,
               [&text](cairo_t* cr, const Page& p) { text.paintPage(cr, p); }, out);
}

}  // namespace dbhost::render

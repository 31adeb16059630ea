#include "render/png_painter.h"

#include <cairo.h>

#include <cassert>
#include <cmath>
#include <utility>

#include "dbhost/error.h"
#include "render/cairo_stream.h"

namespace dbhost::render {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// An image of `width` x `height` inches at `dpi`.
Surface newImage(double width, double height, double dpi) {
  return Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(width * dpi)),
                                            static_cast<int>(std::lround(height * dpi))),
                 &cairo_surface_destroy);
}

// Paints `page` on `image`, all of it white first (an image is reused from
// page to page), and returns the image as a PNG file.
std::string pngOf(cairo_surface_t* image, const Page& page, double dpi, const PagePaint& paint) {
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, dpi / 72.0, dpi / 72.0);
  paint(cr, page);
  cairo_destroy(cr);
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(image, &appendToString, &png);
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error(std::string("the pages could not be drawn: ") + cairo_status_to_string(status));
  return png;
}

}  // namespace

PngWriter::PngWriter(file::FileSystem& files, std::filesystem::path base, double width, double height, double dpi,
                     PagePaint paint, PageBatches::PaintMaker makePaint, int batchPages)
    : base_(std::move(base)),
      width_(width),
      height_(height),
      dpi_(dpi),
      pages_(files, [this](std::uint32_t number) { return pngPagePath(base_, static_cast<int>(number)); }),
      batches_(
          std::move(paint), std::move(makePaint),
          [this](std::vector<Page>& pages, const PagePaint& with) { return paintBatch(pages, with); },
          [this](std::vector<std::string>& pngs) { write(pngs); }, batchPages, "png pages") {
  checkPngResolution(dpi, width, height);
}

std::vector<std::string> PngWriter::paintBatch(std::vector<Page>& pages, const PagePaint& paint) const {
  std::vector<std::string> pngs;
  pngs.reserve(pages.size());
  if (pages.empty()) return pngs;
  const Surface image = newImage(width_, height_, dpi_);
  for (Page& page : pages) {
    pngs.push_back(pngOf(image.get(), page, dpi_, paint));
    page = Page();  // its memory back at once, not at the batch's end
  }
  return pngs;
}

void PngWriter::write(std::vector<std::string>& pngs) {
  for (std::string& png : pngs) {
    assert(!numbers_.empty());
    const int number = numbers_.front();
    numbers_.pop_front();
    pages_.add(static_cast<std::uint32_t>(number)).writeAll(png.data(), png.size());
    std::string().swap(png);
  }
}

void PngWriter::page(int number, const Page& page) {
  numbers_.push_back(number);
  batches_.add(page);
}

void PngWriter::finish() {
  batches_.finish();
  pages_.commit();
}

void paintPngPage(const Layout& layout, PangoText& text, double dpi, std::size_t page, file::OutputFile& out) {
  assert(page < layout.pages.size());
  checkPngResolution(dpi, layout.pageWidth, layout.pageHeight);
  const Surface image = newImage(layout.pageWidth, layout.pageHeight, dpi);
  const std::string png =
      pngOf(image.get(), layout.pages[page], dpi, [&text](cairo_t* cr, const Page& p) { text.paintPage(cr, p); });
  out.writeAll(png.data(), png.size());
}

}  // namespace dbhost::render

#include "render/png_painter.h"

#include <cassert>
#include <cmath>

#include "dbhost/error.h"
#include "render/cairo_stream.h"

namespace dbhost::render {

std::filesystem::path pngPagePath(const std::filesystem::path& base, int page) {
  std::filesystem::path file = base;
  file.replace_filename(base.stem().string() + "-" + std::to_string(page) + ".png");
  return file;
}

void paintPngPage(const Layout& layout, PangoText& text, double dpi, std::size_t page, file::OutputFile& out) {
  assert(page < layout.pages.size());
  if (!(dpi > 0 && dpi <= 1200)) throw Error("PNG resolution must be 1 to 1200 dpi (--dpi)");
  const int width = static_cast<int>(std::lround(layout.pageWidth * dpi));
  const int height = static_cast<int>(std::lround(layout.pageHeight * dpi));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, dpi / 72.0, dpi / 72.0);
  text.paintPage(cr, layout.pages[page]);
  cairo_destroy(cr);
  CairoStream stream{out, nullptr};
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, &CairoStream::write, &stream);
  cairo_surface_destroy(surface);
  stream.rethrow();
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error(std::string("the pages could not be drawn: ") + cairo_status_to_string(status));
}

}  // namespace dbhost::render

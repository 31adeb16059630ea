#include "render/pdf_painter.h"

#include <cairo-pdf.h>

#include <cstdio>

#include "dbhost/error.h"

namespace dbhost::render {

void paintPdf(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file) {
  cairo_surface_t* surface =
      cairo_pdf_surface_create(file.c_str(), layout.pageWidth * 72.0, layout.pageHeight * 72.0);
  int year;
  unsigned month, day;
  created.toYmd(year, month, day);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02u-%02uT00:00:00Z", year, month, day);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, date);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, layout.report.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "dbhost");
  cairo_t* cr = cairo_create(surface);
  for (const Page& page : layout.pages) {
    text.paintPage(cr, page);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error("print " + layout.report + ": writing " + file.string() + ": " + cairo_status_to_string(status));
}

}  // namespace dbhost::render

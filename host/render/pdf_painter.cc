#include "render/pdf_painter.h"

#include <cairo-pdf.h>

#include <cstdio>

#include "dbhost/error.h"
#include "file/staged_file.h"
#include "render/cairo_stream.h"

namespace dbhost::render {

void paintPdf(const Layout& layout, PangoText& text, Date created, file::OutputFile& out) {
  CairoStream stream{out, nullptr};
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&CairoStream::write, &stream, layout.pageWidth * 72.0,
                                                                 layout.pageHeight * 72.0);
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
  stream.rethrow();
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error(std::string("the pages could not be drawn: ") + cairo_status_to_string(status));
}

void paintPdfFile(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file) {
  file::StagedFile out(file::realFileSystem(), file);
  paintPdf(layout, text, created, out.out());
  out.commit();
}

}  // namespace dbhost::render

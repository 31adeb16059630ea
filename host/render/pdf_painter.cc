#include "render/pdf_painter.h"

#include <cairo-pdf.h>

#include <cstdio>

#include "dbhost/error.h"
#include "file/staged_file.h"

namespace dbhost::render {

cairo_surface_t* newPdfSurface(cairo_write_func_t write, void* closure, double width, double height,
                               const std::string& title, Date created) {
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, closure, width * 72.0, height * 72.0);
  int year;
  unsigned month, day;
  created.toYmd(year, month, day);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02u-%02uT00:00:00Z", year, month, day);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, date);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "dbhost");
  return surface;
}

PdfWriter::PdfWriter(file::OutputFile& out, const std::string& title, double width, double height, Date created,
                     PagePaint paint)
    : stream_(out), paint_(std::move(paint)) {
  surface_ = newPdfSurface(&CairoStream::write, &stream_, width, height, title, created);
  cr_ = cairo_create(surface_);
}

PdfWriter::~PdfWriter() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void PdfWriter::check() {
  stream_.rethrow();
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error(std::string("the pages could not be drawn: ") + cairo_status_to_string(status));
}

void PdfWriter::page(int, const Page& page) {
  paint_(cr_, page);
  cairo_show_page(cr_);
  check();
}

void PdfWriter::finish() {
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  stream_.finish();
  check();
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
}

void paintPdf(const Layout& layout, PangoText& text, Date created, file::OutputFile& out) {
  PdfWriter writer(out, layout.report, layout.pageWidth, layout.pageHeight, created,
                   [&text](cairo_t* cr, const Page& page) { text.paintPage(cr, page); });
  for (std::size_t i = 0; i < layout.pages.size(); ++i) writer.page(static_cast<int>(i) + 1, layout.pages[i]);
  writer.finish();
}

void paintPdfFile(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file) {
  file::StagedFile out(file::realFileSystem(), file);
  paintPdf(layout, text, created, out.out());
  out.commit();
}

}  // namespace dbhost::render

#include "render/pdf_painter.h"

#include <cairo-pdf.h>

#include <cstdio>

#include "dbhost/error.h"

namespace dbhost::render {

PdfWriter::PdfWriter(const std::filesystem::path& file, const std::string& title, double width, double height,
                     Date created, PagePaint paint)
    : file_(file), title_(title), paint_(std::move(paint)) {
  surface_ = cairo_pdf_surface_create(file.c_str(), width * 72.0, height * 72.0);
  int year;
  unsigned month, day;
  created.toYmd(year, month, day);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02u-%02uT00:00:00Z", year, month, day);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, date);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_MOD_DATE, date);
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "dbhost");
  cr_ = cairo_create(surface_);
}

PdfWriter::~PdfWriter() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void PdfWriter::page(int, const Page& page) {
  paint_(cr_, page);
  cairo_show_page(cr_);
}

void PdfWriter::finish() {
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  const cairo_status_t status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error("print " + title_ + ": writing " + file_.string() + ": " + cairo_status_to_string(status));
}

void paintPdf(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file) {
  PdfWriter writer(file, layout.report, layout.pageWidth, layout.pageHeight, created,
                   [&text](cairo_t* cr, const Page& page) { text.paintPage(cr, page); });
  for (std::size_t i = 0; i < layout.pages.size(); ++i) writer.page(static_cast<int>(i) + 1, layout.pages[i]);
  writer.finish();
}

}  // namespace dbhost::render

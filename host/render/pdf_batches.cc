/*
 * Combines two helpers into one writer: PageBatches decides which thread paints a batch,
 * paintBatch() turns the batch into a whole PDF in memory, and the stitcher appends that PDF to
 * the output. Pages enter through page() but reach the stitcher only when their batch is taken, so
 * finish() is needed for the last of them. pdfBatchesJoin() sends one blank page down the same
 * path to learn whether the join works.
 */
#include "render/pdf_batches.h"

#include <cairo.h>

#include <filesystem>
#include <utility>

#include "dbhost/error.h"
#include "render/cairo_stream.h"

namespace dbhost::render {

namespace {

// What a painted page takes in a batch's document, to reserve it at once.
constexpr std::size_t kPageBytesGuess = 2048;

// An output that keeps nothing, to try a join.
class Discarded : public file::OutputFile {
 public:
  const std::filesystem::path& path() const override { return path_; }
  void writeAll(const void*, std::size_t) override {}
  void writeAt(std::uint64_t, const void*, std::size_t) override {}
  void truncate(std::uint64_t) override {}
  void rewind() override {}
  void copyFrom(const std::filesystem::path&) override {}
  void sync() override {}
  void close() override {}

 private:
  std::filesystem::path path_ = "(discarded)";
};

}  // namespace

bool pdfBatchesJoin() {
  // A static's initializer runs once even when several threads ask together, and the null painter
  // maker keeps the probe on this thread.
  static const bool join = [] {
    try {
      Discarded out;
      BatchedPdfWriter writer(out, "probe", 1, 1, Date::fromYmd(2000, 1, 1), [](cairo_t*, const Page&) {}, nullptr);
      writer.page(1, Page());
      writer.finish();
      return true;
    } catch (const Error&) {
      return false;
    }
  }();
  return join;
}

// paintBatch() may run on several workers at once, so it only reads members, all set here.
// batches_ is the last member and so is destroyed first: its workers end before what they read is
// gone.
BatchedPdfWriter::BatchedPdfWriter(file::OutputFile& out, std::string title, double width, double height,
                                   Date created, PagePaint paint, PaintMaker makePaint, int batchPages)
    : title_(std::move(title)),
      width_(width),
      height_(height),
      created_(created),
      stitcher_(out),
      batches_(
          std::move(paint), std::move(makePaint),
          [this](std::vector<Page>& pages, const PagePaint& with) {
            return std::vector<std::string>{paintBatch(pages, with)};
          },
          [this](std::vector<std::string>& pieces) {
            for (const std::string& pdf : pieces) stitcher_.add(pdf);
          },
          batchPages, "pdf pages") {}

std::string BatchedPdfWriter::paintBatch(std::vector<Page>& pages, const PagePaint& paint) const {
  std::string pdf;
  pdf.reserve(pages.size() * kPageBytesGuess);
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      newPdfSurface(&appendToString, &pdf, width_, height_, title_, created_), &cairo_surface_destroy);
  {
    // The context goes before the surface is finished. Finishing writes the document's end into
    // `pdf`, so the status and the string are read only after it.
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    for (Page& page : pages) {
      paint(cr.get(), page);
      cairo_show_page(cr.get());
      page = Page();  // its memory back at once, not at the batch's end
    }
  }
  cairo_surface_finish(surface.get());
  const cairo_status_t status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS)
    throw Error(std::string("the pages could not be drawn: ") + cairo_status_to_string(status));
  return pdf;
}

void BatchedPdfWriter::page(int, const Page& page) { batches_.add(page); }

void BatchedPdfWriter::finish() {
  batches_.finish();
  stitcher_.finish();
}

}  // namespace dbhost::render

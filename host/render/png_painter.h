// Paints pages as PNG images, one file per page, on white, on several
// threads: the pages go in batches (PageBatches), each painted and encoded
// by a worker thread into memory, and the calling thread writes each
// batch's files in page order. Part of the painting library.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file/file_system.h"
#include "file/staged_file_set.h"
#include "render/page_batches.h"
#include "render/page_painter.h"
#include "render/pango_text.h"
#include "render/pdf_painter.h"
#include "render/report_layout.h"

namespace dbhost::render {

// The pages of a batch. A page at 96 dpi is a few tens of kilobytes
// encoded, and each worker paints on an image of its own (some 3.5 MB for
// a letter page at 96 dpi): small batches keep every thread busy on a
// short run, and the window of batches small.
inline constexpr int kPngBatchPages = 8;

// Writes each page it is given to pngPagePath(base, number), `width` x
// `height` inches at `dpi` dots per inch. The pages are a set of staged
// files (file::StagedFileSet, never a device), each closed once written;
// finish() puts them all in place, so that a failure leaves the pages that
// were there and none of this print's. `paint` paints on the calling thread (a run of
// one batch), `makePaint` makes the workers' painters (null: every batch
// on the calling thread). Throws dbhost::Error as checkPngResolution for a
// dpi out of range, and when cairo or a file fails.
class PngWriter : public PageDocument {
 public:
  PngWriter(file::FileSystem& files, std::filesystem::path base, double width, double height, double dpi,
            PagePaint paint, PageBatches::PaintMaker makePaint = nullptr, int batchPages = kPngBatchPages);
  void page(int number, const Page& page) override;
  void finish() override;

 private:
  // The PNG files of `pages`, painted by `paint` on one image, each page
  // emptied once painted. Throws dbhost::Error.
  std::vector<std::string> paintBatch(std::vector<Page>& pages, const PagePaint& paint) const;
  // Writes a batch's files, in the order of the pages given.
  void write(std::vector<std::string>& files);

  std::filesystem::path base_;
  double width_, height_, dpi_;
  std::deque<int> numbers_;  // of the pages given and not yet written
  file::StagedFileSet pages_;  // before batches_: the workers stop first
  PageBatches batches_;
};

// Writes page `page` (0-based) of `layout` to `out` at `dpi` dots per inch.
// REQUIRES: page < layout.pages.size(). Throws as PngWriter.
void paintPngPage(const Layout& layout, PangoText& text, double dpi, std::size_t page, file::OutputFile& out);

}  // namespace dbhost::render

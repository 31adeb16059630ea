// Paints a long PDF document on several threads. Cairo writes one document
// on one thread, so the pages are taken in batches (PageBatches): each
// batch is painted by a worker thread, with a painter of its own, as a
// document of its own in memory, and the calling thread joins the batches'
// documents in order (PdfStitcher) into the file as they are done. A
// document of one batch is painted on the calling thread, with no thread
// started, and comes out byte for byte as PdfWriter writes it. Part of the
// painting library.
#pragma once

#include <string>
#include <vector>

#include "dbhost/value.h"
#include "file/file_system.h"
#include "render/page_batches.h"
#include "render/page_painter.h"
#include "render/pdf_painter.h"
#include "render/pdf_stitch.h"

namespace dbhost::render {

// The pages of a batch. Each batch embeds its own subsets of the fonts
// it uses (some 14 kB for a label sheet's text face, some 90 kB for the
// bars of Intelligent Mail barcodes): fewer, larger batches make a smaller
// file; smaller ones keep more threads busy on a short document and hold
// less memory (a sheet of 30 labels laid out is some 30 kB).
inline constexpr int kPdfBatchPages = 256;

// Whether this process's cairo writes documents that PdfStitcher joins (a
// cairo that writes cross-reference streams does not): one small document
// painted and joined, the first time it is asked. Where it is false, a PDF
// is painted by one PdfWriter.
bool pdfBatchesJoin();

class BatchedPdfWriter : public PageDocument {
 public:
  // A worker's painter, made once on each worker's thread, so that no two
  // threads share one painter's caches.
  using PaintMaker = PageBatches::PaintMaker;

  // Starts a document in `out`, pages of `width` x `height` inches, titled
  // `title`, dated `created`, as PdfWriter. `paint` paints on the calling
  // thread (a document of one batch); `makePaint` makes the workers'.
  // REQUIRES: batchPages >= 1.
  BatchedPdfWriter(file::OutputFile& out, std::string title, double width, double height, Date created,
                   PagePaint paint, PaintMaker makePaint, int batchPages = kPdfBatchPages);
  // A writer not finished stops its workers and leaves `out` holding an
  // incomplete document.
  BatchedPdfWriter(const BatchedPdfWriter&) = delete;
  BatchedPdfWriter& operator=(const BatchedPdfWriter&) = delete;

  // Takes a copy of the page; hands each full batch to the workers and
  // writes the batches that are done. Throws dbhost::Error when painting
  // a batch or the file has failed (the first failure stops the document).
  void page(int number, const Page& page) override;
  // Paints what is left, writes every batch and completes the document.
  // Throws as page().
  void finish() override;

 private:
  // The document of `pages`, painted by `paint`, each page emptied once
  // painted. Throws dbhost::Error.
  std::string paintBatch(std::vector<Page>& pages, const PagePaint& paint) const;

  std::string title_;
  double width_, height_;
  Date created_;
  PdfStitcher stitcher_;
  PageBatches batches_;
};

}  // namespace dbhost::render

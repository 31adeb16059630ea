// Paints a long run of pages on several threads and hands what was painted
// back in page order. The pages are gathered in batches; each full batch is
// painted by a worker thread (parallel::BackgroundJobs) with a painter of
// its own, into bytes in memory, and the calling thread takes the batches'
// bytes in page order as they are done. At most a window of batches is
// held at once, being painted or waiting for those before it, so memory
// stays bounded whatever the number of pages. A run of one batch is
// painted on the calling thread, with no thread started. The PDF and PNG
// writers sit on it. Part of the painting library.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "render/page_painter.h"
#include "render/pdf_painter.h"

namespace dbhost::render {

class PageBatches {
 public:
  // A worker's painter, made once on each worker's thread, so that no two
  // threads share one painter's caches.
  using PaintMaker = std::function<PagePaint()>;
  // Paints `pages` with `paint` into the batch's bytes, in as many pieces
  // as the writer wants (a document, a file a page), emptying each page
  // once painted. Called on any thread; throws dbhost::Error.
  using BatchPainter = std::function<std::vector<std::string>(std::vector<Page>& pages, const PagePaint& paint)>;
  // Takes a painted batch's pieces, on the calling thread, batches in page
  // order. May throw.
  using BatchTaker = std::function<void(std::vector<std::string>& pieces)>;

  // `paint` paints on the calling thread; `makePaint` makes the workers'
  // painters (null: every batch is painted on the calling thread); the
  // workers are counted under `starter`.
  // REQUIRES: batchPages >= 1.
  PageBatches(PagePaint paint, PaintMaker makePaint, BatchPainter painter, BatchTaker taker, int batchPages,
              std::string starter);
  // Batches not yet taken are dropped; the workers are stopped.
  ~PageBatches();
  PageBatches(const PageBatches&) = delete;
  PageBatches& operator=(const PageBatches&) = delete;

  // Takes a copy of the page; hands each full batch to the workers and
  // takes the batches that are done. Throws what painting a batch or
  // taking one threw (the first failure stops the run).
  void add(const Page& page);
  // Paints what is left and takes every batch. A run that started no
  // worker is painted here, as one batch: one with no pages at all too.
  // Throws as add().
  void finish();

 private:
  struct Batch {
    std::vector<Page> pages;
    std::vector<std::string> pieces;  // the batch painted, once done
    std::exception_ptr error;
    bool done = false;
  };

  // Paints and takes the pages gathered on this thread.
  void takeHere();
  // Hands the pages gathered to the workers, first taking batches until
  // the window has room.
  void submit();
  // Takes the oldest batch not yet taken, waiting for it when `wait`;
  // false when there is none (or, without `wait`, it is not done yet).
  bool takeNext(bool wait);
  void work();
  void stopWorkers();

  PagePaint paint_;
  PaintMaker makePaint_;
  BatchPainter painter_;
  BatchTaker taker_;
  std::size_t batchPages_;
  std::size_t window_;
  std::string starter_;
  std::vector<Page> gathering_;  // the pages of the batch not yet full
  long long taken_ = 0;          // batches handed to the taker
  bool inline_;                  // no workers (none to paint with, or none started): this thread paints

  std::mutex mutex_;
  std::condition_variable workReady_, batchDone_;
  std::deque<std::shared_ptr<Batch>> queue_;      // not yet taken by a worker
  std::deque<std::shared_ptr<Batch>> untaken_;    // in page order
  bool closed_ = false;                           // no more batches will come
  std::unique_ptr<parallel::BackgroundJobs> workers_;
};

}  // namespace dbhost::render

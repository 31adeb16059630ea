/*
 * Passes shared batches between the calling thread and the workers through two queues. add()
 * gathers pages, and submit() puts a full batch in both queue_, which the workers drain, and
 * untaken_, which keeps page order and is touched by the calling thread alone. work() paints
 * outside the lock and marks the batch done; takeNext() hands over the front batch only, so a
 * later batch that ends early waits its turn. finish() must come last, since it takes the batches
 * still out.
 */
#include "render/page_batches.h"

#include <system_error>
#include <utility>

namespace dbhost::render {

// The window is two batches more than the pool's threads: with 4 threads, at most 6 are untaken.
PageBatches::PageBatches(PagePaint paint, PaintMaker makePaint, BatchPainter painter, BatchTaker taker,
                         int batchPages, std::string starter)
    : paint_(std::move(paint)),
      makePaint_(std::move(makePaint)),
      painter_(std::move(painter)),
      taker_(std::move(taker)),
      batchPages_(static_cast<std::size_t>(batchPages)),
      window_(static_cast<std::size_t>(parallel::poolThreads()) + 2),
      starter_(std::move(starter)),
      inline_(!makePaint_) {}

PageBatches::~PageBatches() { stopWorkers(); }

void PageBatches::add(const Page& page) {
  gathering_.push_back(page);
  if (gathering_.size() == batchPages_) submit();
}

void PageBatches::takeHere() {
  std::vector<std::string> pieces = painter_(gathering_, paint_);
  gathering_.clear();
  ++taken_;
  taker_(pieces);
}

void PageBatches::submit() {
  if (workers_ == nullptr && !inline_) {
    try {
      workers_ = std::make_unique<parallel::BackgroundJobs>(parallel::poolThreads(), [this](int) { work(); }, starter_);
    } catch (const std::system_error&) {
      inline_ = true;  // no thread to be had: this one paints every batch
    }
  }
  if (inline_) {
    takeHere();
    return;
  }
  while (untaken_.size() >= window_) takeNext(true);
  auto batch = std::make_shared<Batch>();
  batch->pages = std::move(gathering_);
  gathering_.clear();
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(batch);
    untaken_.push_back(std::move(batch));
  }
  workReady_.notify_one();
  while (takeNext(false)) {
  }
}

bool PageBatches::takeNext(bool wait) {
  std::shared_ptr<Batch> batch;
  {
    std::unique_lock lock(mutex_);
    if (untaken_.empty()) return false;
    batch = untaken_.front();
    if (!batch->done) {
      if (!wait) return false;
      batchDone_.wait(lock, [&] { return batch->done; });
    }
    // The batch leaves the list before its error is thrown, so one failure is reported once.
    untaken_.pop_front();
  }
  if (batch->error) std::rethrow_exception(batch->error);
  ++taken_;
  taker_(batch->pieces);
  return true;
}

void PageBatches::work() {
  PagePaint paint;
  std::exception_ptr unmade;
  try {
    paint = makePaint_();
  } catch (...) {
    unmade = std::current_exception();  // each batch taken fails with it
  }
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      batch = std::move(queue_.front());
      queue_.pop_front();
    }
    // A failure is kept in the batch and the worker goes on, for a batch never marked done would
    // leave takeNext(true) waiting for good.
    try {
      if (unmade) std::rethrow_exception(unmade);
      batch->pieces = painter_(batch->pages, paint);
    } catch (...) {
      batch->error = std::current_exception();
    }
    std::vector<Page>().swap(batch->pages);  // after a failure, the pages not painted
    {
      const std::lock_guard lock(mutex_);
      batch->done = true;
    }
    batchDone_.notify_all();
  }
}

void PageBatches::stopWorkers() {
  if (workers_ == nullptr) return;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    // The emptied queue is what lets work() return: with closed_ alone it would first paint what
    // is still queued.
    queue_.clear();
  }
  workReady_.notify_all();
  workers_.reset();  // joins them, once each has ended the batch in hand
}

void PageBatches::finish() {
  if (workers_ == nullptr) {
    // With taken_ still 0 nothing has been painted, so a run without pages yields one batch all
    // the same.
    if (!gathering_.empty() || taken_ == 0) takeHere();
    return;
  }
  if (!gathering_.empty()) submit();
  while (takeNext(true)) {
  }
  stopWorkers();
}

}  // namespace dbhost::render

#include "render/pdf_batches.h"

#include <cairo.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

// A cairo write function appending to a std::string.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// What a painted page takes in a batch's document, to reserve it at once.
constexpr std::size_t kPageBytesGuess = 2048;

// An output that keeps nothing, to try a join.
class Discarded : public file::OutputFile {
 public:
  const std::filesystem::path& path() const override { return path_; }
  void writeAll(const void*, std::size_t) override {}
  void writeAt(std::uint64_t, const void*, std::size_t) override {}
  void truncate(std::uint64_t) override {}
  void copyFrom(const std::filesystem::path&) override {}
  void sync() override {}
  void close() override {}

 private:
  std::filesystem::path path_ = "(discarded)";
};

}  // namespace

bool pdfBatchesJoin() {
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

BatchedPdfWriter::BatchedPdfWriter(file::OutputFile& out, std::string title, double width, double height,
                                   Date created, PagePaint paint, PaintMaker makePaint, int batchPages)
    : title_(std::move(title)),
      width_(width),
      height_(height),
      created_(created),
      paint_(std::move(paint)),
      makePaint_(std::move(makePaint)),
      batchPages_(static_cast<std::size_t>(batchPages)),
      window_(static_cast<std::size_t>(parallel::poolThreads()) + 2),
      stitcher_(out) {}

BatchedPdfWriter::~BatchedPdfWriter() { stopWorkers(); }

std::string BatchedPdfWriter::paintBatch(std::vector<Page>& pages, const PagePaint& paint) const {
  std::string pdf;
  pdf.reserve(pages.size() * kPageBytesGuess);
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      newPdfSurface(&appendBytes, &pdf, width_, height_, title_, created_), &cairo_surface_destroy);
  {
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

void BatchedPdfWriter::page(int, const Page& page) {
  gathering_.push_back(page);
  if (gathering_.size() == batchPages_) submit();
}

void BatchedPdfWriter::submit() {
  if (workers_ == nullptr && !inline_) {
    try {
      workers_ = std::make_unique<parallel::BackgroundJobs>(parallel::poolThreads(), [this](int) { work(); }, "pdf pages");
    } catch (const std::system_error&) {
      inline_ = true;  // no thread to be had: this one paints every batch
    }
  }
  if (inline_) {
    stitcher_.add(paintBatch(gathering_, paint_));
    gathering_.clear();
    ++written_;
    return;
  }
  while (unwritten_.size() >= window_) writeNext(true);
  auto batch = std::make_shared<Batch>();
  batch->pages = std::move(gathering_);
  gathering_.clear();
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(batch);
    unwritten_.push_back(std::move(batch));
  }
  workReady_.notify_one();
  while (writeNext(false)) {
  }
}

bool BatchedPdfWriter::writeNext(bool wait) {
  std::shared_ptr<Batch> batch;
  {
    std::unique_lock lock(mutex_);
    if (unwritten_.empty()) return false;
    batch = unwritten_.front();
    if (!batch->done) {
      if (!wait) return false;
      batchDone_.wait(lock, [&] { return batch->done; });
    }
    unwritten_.pop_front();
  }
  if (batch->error) std::rethrow_exception(batch->error);
  stitcher_.add(batch->pdf);
  ++written_;
  return true;
}

void BatchedPdfWriter::work() {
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
    try {
      if (unmade) std::rethrow_exception(unmade);
      batch->pdf = paintBatch(batch->pages, paint);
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

void BatchedPdfWriter::stopWorkers() {
  if (workers_ == nullptr) return;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  workReady_.notify_all();
  workers_.reset();  // joins them, once each has ended the batch in hand
}

void BatchedPdfWriter::finish() {
  if (workers_ == nullptr) {
    // Everything on this thread: the pages left (or, for a document
    // without pages, an empty one).
    if (!gathering_.empty() || written_ == 0) stitcher_.add(paintBatch(gathering_, paint_));
    gathering_.clear();
  } else {
    if (!gathering_.empty()) submit();
    while (writeNext(true)) {
    }
    stopWorkers();
  }
  stitcher_.finish();
}

}  // namespace dbhost::render

// Pages painted in batches on several threads. A PDF joined into one
// document: the same bytes as one writer's for one batch, the same pages
// (text and rendering) for many. PNG pages: the same files as pages painted
// one by one. Painting failures reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"
#include "file/staged_file.h"
#include "render/pango_text.h"
#include "render/pdf_batches.h"
#include "render/pdf_painter.h"
#include "render/pdf_stitch.h"
#include "render/png_painter.h"
#include "render/report_definition.h"
#include "sample_tables.h"

namespace dbhost::render {
namespace {

namespace fs = std::filesystem;
using testing::readAll;
using testing::run;

PagePaint paintThrough(std::shared_ptr<PangoText> text) {
  return [text = std::move(text)](cairo_t* cr, const Page& page) { text->paintPage(cr, page); };
}

class PdfBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pdf_batches_tests_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const ReportDefinition def = loadReportDefinition(DBHOST_SOURCE_DIR "/report/MAILSUMM.toml");
    testing::SampleRun sample;
    sample.direct = testing::manyZips(150);
    MemoryRowSource rows = sample.rows();
    const LayoutOptions options{Date::fromYmd(1994, 1, 3), format::RegionalSettings::forLocale("en_US")};
    layout_ = layoutReport(def, rows, options, *text_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The layout's pages through one PdfWriter.
  fs::path whole() {
    const fs::path pdf = dir_ / "whole.pdf";
    file::StagedFile out(file::realFileSystem(), pdf);
    PdfWriter writer(out.out(), layout_.report, layout_.pageWidth, layout_.pageHeight, kDay, paintThrough(text_));
    for (std::size_t i = 0; i < layout_.pages.size(); ++i) writer.page(static_cast<int>(i) + 1, layout_.pages[i]);
    writer.finish();
    out.commit();
    return pdf;
  }

  // The layout's pages in batches of `batchPages`, the workers' painters
  // made by `makePaint`.
  fs::path batched(int batchPages, BatchedPdfWriter::PaintMaker makePaint = nullptr) {
    if (!makePaint) makePaint = [] { return paintThrough(std::make_shared<PangoText>()); };
    const fs::path pdf = dir_ / ("batched-" + std::to_string(batchPages) + ".pdf");
    file::StagedFile out(file::realFileSystem(), pdf);
    BatchedPdfWriter writer(out.out(), layout_.report, layout_.pageWidth, layout_.pageHeight, kDay,
                            paintThrough(text_), makePaint, batchPages);
    for (std::size_t i = 0; i < layout_.pages.size(); ++i) writer.page(static_cast<int>(i) + 1, layout_.pages[i]);
    writer.finish();
    out.commit();
    return pdf;
  }

  // Every page of `pdf` rendered at 36 dpi, and the messages of the tools.
  std::string rendering(const fs::path& pdf, const std::string& name) {
    const std::string base = (dir_ / name).string();
    const std::string messages = run("pdftoppm -r 36 -png '" + pdf.string() + "' '" + base + "' 2>&1");
    std::string pages;
    for (int n = 1; n <= static_cast<int>(layout_.pages.size()); ++n) {
      // pdftoppm pads the page number to the width of the last one.
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%0*d.png", static_cast<int>(std::to_string(layout_.pages.size()).size()), n);
      pages += readAll(base + suffix) + "|";
    }
    return messages + pages;
  }

  const Date kDay = Date::fromYmd(1994, 1, 3);
  fs::path dir_;
  std::shared_ptr<PangoText> text_ = std::make_shared<PangoText>();
  Layout layout_;
};

TEST_F(PdfBatches, OneBatchIsByteForByteOneWritersDocument) {
  ASSERT_GE(layout_.pages.size(), 4u);
  const std::string one = readAll(whole());
  EXPECT_EQ(readAll(batched(static_cast<int>(layout_.pages.size()))), one);
  EXPECT_EQ(readAll(batched(1000)), one);
}

TEST_F(PdfBatches, ManyBatchesGiveTheSamePagesInOrder) {
  if (run("command -v pdftoppm pdftotext pdfinfo").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  const fs::path one = whole();
  const std::string text = run("pdftotext '" + one.string() + "' - 2>&1");
  const std::string pages = rendering(one, "whole");
  for (const int batchPages : {1, 3}) {
    const fs::path joined = batched(batchPages);
    SCOPED_TRACE(joined.filename().string());
    EXPECT_NE(readAll(joined), readAll(one));  // each batch embeds its own fonts
    EXPECT_TRUE(std::regex_search(run("pdfinfo '" + joined.string() + "' 2>&1"),
                                  std::regex("\nPages: +" + std::to_string(layout_.pages.size()) + "\n")));
    EXPECT_EQ(run("pdftotext '" + joined.string() + "' - 2>&1"), text);
    EXPECT_EQ(rendering(joined, "joined-" + std::to_string(batchPages)), pages);  // no messages, the same pixels
  }
}

TEST_F(PdfBatches, AWorkersFailureStopsTheDocument) {
  const auto noFonts = []() -> PagePaint { throw Error("no fonts here"); };
  EXPECT_THROW(
      {
        try {
          batched(2, noFonts);
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "no fonts here");
          throw;
        }
      },
      Error);
}

class PngBatches : public PdfBatches {
 protected:
  // The files of the layout's pages painted through a PngWriter in batches
  // of `batchPages`, the workers' painters made by `makePaint`, in order.
  std::vector<std::string> batched(int batchPages, BatchedPdfWriter::PaintMaker makePaint,
                                   file::FileSystem& through = file::realFileSystem()) {
    const fs::path base = dir_ / ("batched-" + std::to_string(batchPages) + ".png");
    PngWriter writer(through, base, layout_.pageWidth, layout_.pageHeight, kDpi, paintThrough(text_),
                     std::move(makePaint), batchPages);
    for (std::size_t i = 0; i < layout_.pages.size(); ++i) writer.page(static_cast<int>(i) + 1, layout_.pages[i]);
    writer.finish();
    std::vector<std::string> files;
    for (int n = 1; n <= static_cast<int>(layout_.pages.size()); ++n) files.push_back(readAll(pngPagePath(base, n)));
    return files;
  }

  static constexpr double kDpi = 40;
};

TEST_F(PngBatches, ManyBatchesGiveThePagesAsPaintedOneByOne) {
  std::vector<std::string> single;
  for (std::size_t i = 0; i < layout_.pages.size(); ++i) {
    const fs::path png = dir_ / ("single-" + std::to_string(i) + ".png");
    file::StagedFile out(file::realFileSystem(), png);
    paintPngPage(layout_, *text_, kDpi, i, out.out());
    out.commit();
    single.push_back(readAll(png));
  }
  ASSERT_NE(single.front(), single.back());
  const auto workers = [] { return paintThrough(std::make_shared<PangoText>()); };
  for (const int batchPages : {1, 3}) EXPECT_EQ(batched(batchPages, workers), single) << batchPages;
  EXPECT_EQ(batched(2, nullptr), single);  // every batch on this thread
}

TEST_F(PngBatches, AWorkersFailureStopsThePagesAndLeavesNoneInPlace) {
  const auto noFonts = []() -> PagePaint { throw Error("no fonts here"); };
  try {
    batched(2, noFonts);
    ADD_FAILURE() << "the pages were painted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "no fonts here");
  }
  EXPECT_FALSE(fs::exists(pngPagePath(dir_ / "batched-2.png", 1)));
}

// A file that fails at any page, or in putting the pages in place, leaves
// the pages an earlier print made as they were and none of this print's.
TEST_F(PngBatches, AFileFailureLeavesTheEarlierPagesAndNoneOfThisPrints) {
  const int pages = static_cast<int>(layout_.pages.size());
  ASSERT_GE(pages, 3);
  std::ofstream(pngPagePath(dir_ / "batched-2.png", 1)) << "page 1 of an earlier print";
  std::ofstream(pngPagePath(dir_ / "batched-2.png", 2)) << "page 2 of an earlier print";
  const auto listing = [this] {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : fs::directory_iterator(dir_))
      found.emplace_back(entry.path().filename().string(), fs::is_regular_file(entry) ? readAll(entry.path()) : "");
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto before = listing();
  const auto workers = [] { return paintThrough(std::make_shared<PangoText>()); };
  const file::Faults faults[] = {
      {.failWriteAt = 2},       // the second page's file
      {.failWriteAt = pages},   // the last page's
      {.failSyncAt = pages},    // the last page's sync, once every page is written
      {.failRenameAt = 3},      // the third page put in place, two there already
  };
  for (const file::Faults& fault : faults) {
    file::FaultyFileSystem files(fault);
    EXPECT_THROW(batched(2, workers, files), Error);
    EXPECT_EQ(listing(), before);
  }
}

TEST(PdfStitcher, RefusesAPartNotOfCairosForm) {
  struct Discard : file::OutputFile {
    const fs::path& path() const override { return path_; }
    void writeAll(const void*, std::size_t) override {}
    void writeAt(std::uint64_t, const void*, std::size_t) override {}
    void truncate(std::uint64_t) override {}
    void rewind() override {}
    void copyFrom(const fs::path&) override {}
    void sync() override {}
    void close() override {}
    fs::path path_ = "discard";
  } out;
  for (const char* part : {"", "not a document", "%PDF-1.5\n%\n1 0 obj\n<< >>\nendobj\nstartxref\n12\n%%EOF\n"}) {
    PdfStitcher stitcher(out);
    EXPECT_THROW(stitcher.add(part), Error) << part;
  }
}

}  // namespace
}  // namespace dbhost::render

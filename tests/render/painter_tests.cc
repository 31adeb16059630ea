// The painters: PDF (checked with poppler's pdftotext and pdffonts), PNG
// pages and the text grid.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "file/staged_file.h"
#include "render/pango_text.h"
#include "render/pdf_painter.h"
#include "render/png_painter.h"
#include "render/text_painter.h"
#include "sample_tables.h"

namespace dbhost::render {
namespace {

namespace fs = std::filesystem;
using testing::readAll;
using testing::run;

// Lays out the sample run against the MAILSUMM definition and checks what the painters make of it.
// A test calls layout() with a measurer, paints the result to a file in dir_ or to a string, and
// reads it back: PDFs through poppler's tools or as raw bytes, PNGs through cairo, text line by
// line. PDF and PNG tests pass one PangoText to both the layout and the painter, so text is
// painted by what measured it.
class Painters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    // Tests within one process reuse the name, so TearDown has to empty it between them.
    dir_ = fs::temp_directory_path() / ("render_tests_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Layout layout(TextMeasurer& measurer, const testing::SampleRun& sample = {}) {
    // Static, so the definition is loaded on the first call and shared by the later ones in this
    // process; const keeps one test from changing it for the next.
    static const ReportDefinition def = loadReportDefinition(DBHOST_SOURCE_DIR "/report/MAILSUMM.toml");
    MemoryRowSource rows = sample.rows();
    const LayoutOptions options{Date::fromYmd(1994, 1, 3), format::RegionalSettings::forLocale("en_US")};
    return layoutReport(def, rows, options, measurer);
  }

  fs::path dir_;
};

// One word of pdftotext -bbox: its text and place in points.
struct Word {
  std::string text;
  double xMin, yMin;
};

// Runs pdftotext and picks the word elements out of its output, in the order it lists them.
// Coordinates are in points from the top left of the page, so a larger yMin is further down.
std::vector<Word> wordsOf(const fs::path& pdf) {
  const std::string html = run("pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null");
  std::vector<Word> words;
  // The raw string needs its "re" delimiter because the pattern itself contains )" after each
  // captured number. The groups are xMin, yMin and the text; xMax and yMax are matched but not
  // kept.
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
  return words;
}

// Gives the first word equal to `text`, or null if there is none. The pointer is into `words`, so
// the vector must outlive it.
const Word* find(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// Positions are compared in points, 72 to the inch: the title's top at 0.89 in is 64.08, accepted
// from 58.08 to 70.08, since a word's box need not start exactly where the layout's box does. Of
// the totals, 169.00 is the sum of 37.00, 119.00 and 13.00.
TEST_F(Painters, PdfHoldsTheTitleDateAndTotalsInEmbeddedFonts) {
  if (run("command -v pdftotext pdffonts").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  PangoText text;
  const Layout pages = layout(text);
  const fs::path pdf = dir_ / "summary.pdf";
  paintPdfFile(pages, text, Date::fromYmd(1994, 1, 3), pdf);
  const std::vector<Word> words = wordsOf(pdf);
  ASSERT_FALSE(words.empty());

  // The title's two lines, one under the other, centred in 3.07 .. 6.24 in.
  const Word* first = find(words, "First");
  const Word* mailing = find(words, "Mailing");
  ASSERT_TRUE(first && mailing && find(words, "Presort") && find(words, "Information"));
  EXPECT_GT(mailing->yMin, first->yMin + 10);
  EXPECT_NEAR(first->yMin, 0.89 * 72, 6);
  EXPECT_GT(first->xMin, 3.07 * 72);
  for (const char* w : {"Monday,", "January", "3,", "1994"}) EXPECT_TRUE(find(words, w)) << w;
  EXPECT_NEAR(find(words, "Monday,")->yMin, 1.40 * 72, 6);
  // Totals and grand totals.
  for (const char* w : {"37.00", "119.00", "13.00", "169.00", "$50.05", "Total:"}) EXPECT_TRUE(find(words, w)) << w;
  const Word* direct = find(words, "Direct");
  ASSERT_TRUE(direct);
  EXPECT_NEAR(direct->xMin, 0.95 * 72, 2);

  // Every font embedded (a subset), the faces Arial or its metric twin.
  const std::string fonts = run("pdffonts '" + pdf.string() + "'");
  std::istringstream lines(fonts);
  std::string line;
  int listed = 0;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2) continue;  // the heading and its rule
    ++listed;
    EXPECT_TRUE(line.find("Arial") != std::string::npos || line.find("Liberation") != std::string::npos) << line;
    EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
  }
  EXPECT_EQ(listed, 2) << fonts;  // regular and bold
}

// Compares whole files, so a clock time, random id or unstable order of objects in the output
// would show up as a difference.
TEST_F(Painters, PdfIsTheSameOnEveryRendering) {
  PangoText text;
  const Layout pages = layout(text);
  paintPdfFile(pages, text, Date::fromYmd(1994, 1, 3), dir_ / "a.pdf");
  paintPdfFile(pages, text, Date::fromYmd(1994, 1, 3), dir_ / "b.pdf");
  const std::string a = readAll(dir_ / "a.pdf");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, readAll(dir_ / "b.pdf"));
  EXPECT_NE(a.find("/CreationDate (19940103000000Z)"), std::string::npos);  // the date we set, not the clock
}

TEST_F(Painters, PngPagesAtTheChosenResolution) {
  testing::SampleRun sample;
  // Sixty ZIP codes make the Direct list too long for one page, which gives the two pages asserted
  // below.
  sample.direct = testing::manyZips(60);
  PangoText text;
  const Layout pages = layout(text, sample);
  ASSERT_EQ(pages.pages.size(), 2u);
  const std::vector<fs::path> files = {pngPagePath(dir_ / "sum.png", 1), pngPagePath(dir_ / "sum.png", 2)};
  EXPECT_EQ(files[1].filename(), "sum-2.png");
  {
    file::StagedFile one(file::realFileSystem(), files[0]), two(file::realFileSystem(), files[1]);
    // The painter counts pages from 0 and pngPagePath from 1: index 0 goes to sum-1.png, index 1
    // to sum-2.png. Both files are committed before either is read back.
    paintPngPage(pages, text, 50, 0, one.out());
    paintPngPage(pages, text, 50, 1, two.out());
    one.commit();
    two.commit();
  }
  for (const fs::path& file : files) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << file;
    // A page of 8.5 by 11 in at 50 dpi: 8.5 * 50 = 425 and 11 * 50 = 550 pixels.
    EXPECT_EQ(cairo_image_surface_get_width(image), 425);
    EXPECT_EQ(cairo_image_surface_get_height(image), 550);
    cairo_surface_destroy(image);
  }
}

TEST_F(Painters, TextKeepsTheColumnGroupsSideBySide) {
  ApproximateMeasurer grid;
  const Layout pages = layout(grid);
  std::ostringstream out;
  paintText(pages, 0.5, out);
  const std::string text = out.str();
  std::istringstream lines(text);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // True if some row holds the parts from left to right. A search starts one character past where
  // the part before it began, so "123" after "12.00" is found in its own column and not inside
  // "01234" at the row's start. After a miss `all` stays false and `from` stays put, which keeps
  // npos + 1 from wrapping round to 0.
  auto rowWith = [&](std::initializer_list<const char*> parts) {
    for (const std::string& row : rows) {
      bool all = true;
      std::size_t from = 0;
      for (const char* p : parts) {
        const std::size_t at = row.find(p, from);
        all = all && at != std::string::npos;
        if (all) from = at + 1;
      }
      if (all) return true;
    }
    return false;
  };
  EXPECT_TRUE(rowWith({"First Class Presort"})) << text;
  EXPECT_TRUE(rowWith({"Monday, January 3, 1994"})) << text;
  EXPECT_TRUE(rowWith({"Direct", "Zip 3", "Residual", "Totals"})) << text;
  EXPECT_TRUE(rowWith({"01234", "12.00", "123", "58.00", "789", "4.00", "1", "37.00", "$10.73"})) << text;
  EXPECT_TRUE(rowWith({"Total:", "37.00"})) << text;
  // A label wider than its box at ten characters to the inch still keeps a
  // blank between itself and the value beside it.
  for (std::size_t at = text.find("Total:"); at != std::string::npos; at = text.find("Total:", at + 1)) {
    // "Total:" is six characters long, so at + 6 is the character after it. At the very end of the
    // text that is the string's terminating null, which fails the check without reading out of
    // bounds.
    EXPECT_EQ(text[at + 6], ' ') << text;
  }
  EXPECT_NE(text.find("$50.05"), std::string::npos);
}

// By the thirtieth row the two lists are 29 * 0.02 = 0.58 in apart, about three rows. Lines taken
// straight from the heights would no longer pair the lists, so row i of both must be found on the
// same line.
TEST_F(Painters, TextKeepsRowsOfListsWithOtherRowHeightsOnOneLine) {
  // The Direct list's rows are 0.18 in apart, the Residual list's 0.20 in.
  testing::SampleRun sample;
  sample.direct = testing::manyZips(30);
  sample.residual.clear();
  for (int i = 0; i < 30; ++i) sample.residual.push_back({std::to_string(100 + i), 1.0 + i});
  ApproximateMeasurer grid;
  std::ostringstream out;
  paintText(layout(grid, sample), 0.5, out);
  std::vector<std::string> rows;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  std::size_t first = 0;
  while (first < rows.size() && rows[first].find("10000") == std::string::npos) ++first;
  // Also catches a first ZIP code that was not found: `first` is then rows.size() and the
  // assertion stops the test before the loop indexes past the end.
  ASSERT_LT(first + 30, rows.size()) << out.str();
  for (int i = 0; i < 30; ++i) {
    const std::string& row = rows[first + static_cast<std::size_t>(i)];
    EXPECT_NE(row.find(sample.direct[static_cast<std::size_t>(i)].first), std::string::npos) << i << "\n" << out.str();
    EXPECT_NE(row.find(sample.residual[static_cast<std::size_t>(i)].first), std::string::npos) << i << "\n" << out.str();
  }
}

}  // namespace
}  // namespace dbhost::render

// The pure layout of MAILSUMM: golden pages, positions, growth and breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "render/report_layout.h"
#include "sample_tables.h"

namespace dbhost::render {
namespace {

using testing::SampleRun;

// Read on the first call and shared by the tests of this file, some of which lay out a hundred
// reports. If loading throws, the static stays unset and the next call tries again.
const ReportDefinition& mailsumm() {
  static const ReportDefinition def = loadReportDefinition(DBHOST_SOURCE_DIR "/report/MAILSUMM.toml");
  return def;
}

// Lays out the report from tables in memory with a fixed date, so neither the golden pages nor the
// Today box depends on the clock. The rows and the measurer end with this call; the tests work on
// the returned Layout alone. A test that measures text again must use the same measurer setting,
// 0.5.
Layout layoutOf(const SampleRun& run, const char* locale = "en_US") {
  MemoryRowSource rows = run.rows();
  ApproximateMeasurer measurer(0.5);
  const LayoutOptions options{Date::fromYmd(1994, 1, 3), format::RegionalSettings::forLocale(locale)};
  return layoutReport(mailsumm(), rows, options, measurer);
}

// The boxes of `object` on `page` (1-based), in the order laid out.
std::vector<Box> boxesOf(const Layout& layout, int page, const std::string& object) {
  std::vector<Box> found;
  // at() turns a page that was not laid out into an exception, which fails the test instead of
  // reading past the end.
  for (const Box& b : layout.pages.at(static_cast<std::size_t>(page - 1)).boxes)
    if (b.object == object) found.push_back(b);
  return found;
}

// Returns a reference into `layout`, so the layout must be a named variable that outlives it. When
// a text occurs twice under one object, the first box wins. A missing box throws, which lets
// callers go straight on to .font or .y.
const Box& boxWithText(const Layout& layout, int page, const std::string& object, const std::string& text) {
  for (const Box& b : layout.pages.at(static_cast<std::size_t>(page - 1)).boxes)
    if (b.object == object && b.text == text) return b;
  throw std::runtime_error("no box " + object + " \"" + text + "\" on page " + std::to_string(page));
}

// A file that cannot be opened reads as an empty string, so a missing golden file shows up as a
// difference from the whole expected page.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares with a golden file; DBHOST_UPDATE_GOLDEN=1 rewrites it instead.
void expectGolden(const std::string& actual, const std::string& name) {
  const std::string path = std::string(RENDER_TEST_DIR) + "/golden/" + name;
  // It is the presence of the variable that counts, whatever its value. Nothing is compared in
  // this mode, so the golden tests pass; a run without the variable makes the comparison.
  if (std::getenv("DBHOST_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path) << actual;
    return;
  }
  EXPECT_EQ(actual, readFile(path)) << "golden file " << path;
}

TEST(MailsummLayout, SampleRunMatchesGolden) { expectGolden(describeLayout(layoutOf(SampleRun{})), "sample_run.txt"); }

// Page 1 has room for 42 Direct rows, so 60 rows bring a page break and a repeated heading into
// the golden file.
TEST(MailsummLayout, LongDirectListMatchesGolden) {
  SampleRun run;
  run.direct = testing::manyZips(60);
  expectGolden(describeLayout(layoutOf(run)), "long_direct_list.txt");
}

// Page 1: the report header (0.15 in) lies under the top margin, then the
// page header (1.06 in), so the record band starts at 0.5 + 0.15 + 1.06.
constexpr double kPageHeaderTop = 0.65;
constexpr double kBandTop = 1.71;

TEST(MailsummLayout, PositionsOfTheDefinition) {
  const Layout layout = layoutOf(SampleRun{});
  ASSERT_EQ(layout.pages.size(), 1u);
  // Inches from the top left corner of the paper, margins included.
  struct Expected {
    std::string object, text;
    double x, y, w, h;
  };
  const double b = kBandTop;
  // The sums keep the offsets of the definition apart. The quantity "12.00" starts at the frame's
  // 0.57 plus the first column's 0.63, which is x = 1.20. Its y is the band top 1.71 plus 0.36 for
  // the frame and 0.28 for the heading row, which is 2.35. Three rows of 0.18 further down, at
  // 2.89, the Direct total begins.
  const Expected expected[] = {
      {"Title", "First Class Presort\nMailing Information", 3.07, kPageHeaderTop + 0.24, 3.17, 0.48},
      {"Today", "Monday, January 3, 1994", 3.11, kPageHeaderTop + 0.75, 3.17, 0.20},
      {"DirectCaption", "Direct", 0.95, b + 0.15, 0.47, 0.19},
      {"Zip3Caption", "Zip 3", 2.77, b + 0.15, 0.39, 0.19},
      {"ResidualCaption", "Residual", 4.40, b + 0.15, 0.70, 0.19},
      {"TotalsCaption", "Totals", 6.34, b + 0.15, 0.49, 0.19},
      // headings: 0.05 in below the heading row's top, the first 0.07 in in
      {"ZIPCOUNT", "Zip5", 0.57 + 0.07, b + 0.36 + 0.05, 0.63 - 0.07, 0.23},
      {"ZIPCOUNT", "Quantity", 0.57 + 0.63, b + 0.36 + 0.05, 0.91, 0.23},
      {"CAT2", "Zip3", 2.25 + 0.07, b + 0.41, 0.54 - 0.07, 0.23},
      {"CAT2", "Quantity", 2.25 + 0.54, b + 0.41, 0.97, 0.23},
      {"CAT3", "Zip3", 4.05 + 0.07, b + 0.41, 0.47, 0.23},
      {"CATEGORY", "Cat", 5.66 + 0.07, b + 0.41, 0.43, 0.21},
      {"CATEGORY", "Quantity", 5.66 + 0.50, b + 0.41, 0.91, 0.21},
      {"CATEGORY", "Postage", 5.66 + 1.41, b + 0.41, 0.91, 0.21},
      // first value rows directly under the heading rows
      {"ZIPCOUNT", "01234", 0.64, b + 0.36 + 0.28, 0.56, 0.18},
      {"ZIPCOUNT", "12.00", 1.20, b + 0.64, 0.91, 0.18},
      {"CAT2", "123", 2.32, b + 0.64, 0.47, 0.20},
      {"CAT2", "58.00", 2.79, b + 0.64, 0.97, 0.20},
      {"CAT3", "789", 4.12, b + 0.64, 0.47, 0.20},
      {"CATEGORY", "1", 5.73, b + 0.36 + 0.26, 0.43, 0.18},
      {"CATEGORY", "$10.73", 7.07, b + 0.62, 0.91, 0.18},
      // totals directly under the last rows: 3 Direct rows, 2 Zip 3, 3 Residual
      {"QuantityLabel", "Total:", 0.62, b + 0.64 + 3 * 0.18, 0.35, 0.29},
      {"Quantity", "37.00", 0.62 + 0.63, b + 0.64 + 3 * 0.18, 0.82, 0.29},
      {"Quantity2Label", "Total:", 2.37, b + 0.64 + 2 * 0.20, 0.35, 0.30},
      {"Quantity2", "119.00", 2.37 + 0.56, b + 0.64 + 2 * 0.20, 0.75, 0.30},
      {"Quantity1", "13.00", 4.15 + 0.56, b + 0.64 + 3 * 0.20, 0.75, 0.30},
      // the grand totals row: 0.05 in below the frame top, under 3 category rows
      {"SUMPOSTG", "169.00", 5.94 + 0.07, b + 0.62 + 3 * 0.18 + 0.05, 0.86 - 0.07, 0.32},
      {"SUMPOSTG", "$50.05", 5.94 + 0.86, b + 0.62 + 3 * 0.18 + 0.05, 1.15, 0.32},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.object + " \"" + e.text + "\"");
    // The lookup is also the check of the formatted text: a value printed differently throws "no
    // box" before a position is compared.
    const Box& box = boxWithText(layout, 1, e.object, e.text);
    // The figures of the table are given to hundredths of an inch, hence a wider tolerance than
    // the 0.001 used where positions are computed.
    EXPECT_NEAR(box.x, e.x, 0.01);
    EXPECT_NEAR(box.y, e.y, 0.01);
    EXPECT_NEAR(box.w, e.w, 0.01);
    EXPECT_NEAR(box.h, e.h, 0.01);
  }
  EXPECT_EQ(boxWithText(layout, 1, "Title", "First Class Presort\nMailing Information").font.sizePt, 14);
  EXPECT_TRUE(boxWithText(layout, 1, "SUMPOSTG", "169.00").font.bold);
  EXPECT_FALSE(boxWithText(layout, 1, "ZIPCOUNT", "Zip5").font.bold);
}

TEST(MailsummLayout, TotalsMoveDownWithTheirLists) {
  // With 0 rows the total stands right under the heading row. With 20 it starts at 2.35 + 20 *
  // 0.18 = 5.95 in, still well above the page footer, so the boxes can be looked up on page 1.
  for (int rows : {0, 1, 5, 20}) {
    SCOPED_TRACE(rows);
    SampleRun run;
    run.direct = testing::manyZips(rows);
    // The sample has three Residual rows, and the limit of 3 keeps resize() from adding blank
    // ones: 0 and 1 shorten the list, 5 and 20 leave it whole.
    run.residual.resize(static_cast<std::size_t>(std::min(rows, 3)));
    const Layout layout = layoutOf(run);
    const Box direct = boxesOf(layout, 1, "Quantity").at(0);
    EXPECT_NEAR(direct.y, kBandTop + 0.64 + rows * 0.18, 0.001);
    // the other groups do not move with the Direct list
    EXPECT_NEAR(boxesOf(layout, 1, "Quantity2").at(0).y, kBandTop + 0.64 + 2 * 0.20, 0.001);
    EXPECT_NEAR(boxesOf(layout, 1, "Quantity1").at(0).y, kBandTop + 0.64 + std::min(rows, 3) * 0.20, 0.001);
  }
}

TEST(MailsummLayout, CategoryTableRowsPushTheGrandTotals) {
  // Postage is counted in ten-thousandths of a dollar: 107300 is $10.73, and the three rows
  // together are 500500, or $50.05.
  const std::vector<std::tuple<std::string, double, long long>> all = {{"1", 37, 107300}, {"2", 119, 345100}, {"3", 13, 48100}};
  for (std::size_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    SampleRun run;
    run.categories.assign(all.begin(), all.begin() + static_cast<long>(n));
    const Layout layout = layoutOf(run);
    const std::vector<Box> category = boxesOf(layout, 1, "CATEGORY");
    EXPECT_EQ(category.size(), 3 + 3 * n);  // three headings, three values a row
    // Both grand totals share one row that follows the table: with one category it starts at 1.71
    // + 0.62 + 0.18 + 0.05 = 2.56 in, and each further category moves it down by 0.18.
    for (const Box& grand : boxesOf(layout, 1, "SUMPOSTG"))
      EXPECT_NEAR(grand.y, kBandTop + 0.62 + n * 0.18 + 0.05, 0.001);
  }
}

TEST(MailsummLayout, TotalsAreSumsOfTheirListsAndGrandTotalsAsStored) {
  SampleRun run;
  run.direct = {{"11111", 10}, {"22222", 14}};           // 24, although category 1 says 37
  run.piecesToMail = 5;                                  // differs from the category rows
  run.totalPostage = 123456789;
  const Layout layout = layoutOf(run);
  // The list totals are added up from the rows laid out, here 10 + 14, and do not come from the
  // category table.
  EXPECT_EQ(boxesOf(layout, 1, "Quantity").at(0).text, "24.00");
  EXPECT_EQ(boxesOf(layout, 1, "Quantity2").at(0).text, "119.00");
  EXPECT_EQ(boxesOf(layout, 1, "Quantity1").at(0).text, "13.00");
  const std::vector<Box> grand = boxesOf(layout, 1, "SUMPOSTG");
  ASSERT_EQ(grand.size(), 2u);
  // The stored 5 is printed although the category rows add up to 169.
  EXPECT_EQ(grand[0].text, "5.00");
  // 123456789 ten-thousandths are $12,345.6789, rounded to the cent for printing.
  EXPECT_EQ(grand[1].text, "$12,345.68");
  // nothing of 3DGTZIP.DB is printed
  for (const Box& b : layout.pages[0].boxes) EXPECT_EQ(b.text.find("999"), std::string::npos) << b.text;
}

TEST(MailsummLayout, EmptyListsShowTheirHeadingAndAZeroTotal) {
  SampleRun run;
  run.direct.clear();
  run.zip3.clear();
  const Layout layout = layoutOf(run);
  // The two boxes left are the headings Zip5 and Quantity; an empty list has no value row.
  EXPECT_EQ(boxesOf(layout, 1, "ZIPCOUNT").size(), 2u);
  EXPECT_EQ(boxesOf(layout, 1, "Quantity").at(0).text, "0.00");
  EXPECT_NEAR(boxesOf(layout, 1, "Quantity").at(0).y, kBandTop + 0.64, 0.001);
  EXPECT_EQ(boxesOf(layout, 1, "Quantity2").at(0).text, "0.00");
}

TEST(MailsummLayout, RegionalSettingsReachEveryValue) {
  const Layout layout = layoutOf(SampleRun{}, "de_DE");
  // The locale reaches the decimal sign here and, below, the place of the currency sign, which
  // follows the amount after a no-break space. The written-out date keeps its English words.
  EXPECT_EQ(boxesOf(layout, 1, "Quantity").at(0).text, "37,00");
  EXPECT_EQ(boxesOf(layout, 1, "SUMPOSTG").at(1).text, "50,05\u00a0\u20ac");
  EXPECT_EQ(boxesOf(layout, 1, "Today").at(0).text, "Monday, January 3, 1994");
}

TEST(MailsummLayout, LongDirectListContinuesUnderTheNextPageHeader) {
  SampleRun run;
  run.direct = testing::manyZips(90);
  const Layout layout = layoutOf(run);
  // Page 1 holds rows from 1.71 + 0.64 down to the page footer at 10.08:
  // (10.08 - 2.35) / 0.18 = 42 rows. Page 2 starts under its header at
  // 0.5 + 1.06 with the repeated heading row: (10.08 - 1.84) / 0.18 = 45.
  ASSERT_EQ(layout.pages.size(), 3u);
  // Collects the ZIPs of one page. ZIPs start at x = 0.64 and quantities at 1.20, so x < 1.0 picks
  // out the first column. The heading stands in that column too and is repeated on continued
  // pages, so it is dropped by its text.
  auto zips = [&](int page) {
    std::vector<std::string> z;
    for (const Box& b : boxesOf(layout, page, "ZIPCOUNT"))
      if (b.x < 1.0 && b.text != "Zip5") z.push_back(b.text);
    return z;
  };
  // The fraction of a row that would still fit is left empty: 42.9 gives 42 and 45.8 gives 45, and
  // 90 - 42 - 45 leaves 3 for the last page.
  EXPECT_EQ(zips(1).size(), 42u);
  EXPECT_EQ(zips(2).size(), 45u);
  EXPECT_EQ(zips(3).size(), 3u);
  // The generated ZIPs count up from 10000, so page 1 ends with 10041.
  EXPECT_EQ(zips(2).front(), "10042");  // stored order carries on
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    // The report header of 0.15 in stands on page 1 alone; on later pages the page header begins
    // right at the top margin of 0.5 in.
    const double headerTop = page == 1 ? 0.65 : 0.5;
    EXPECT_NEAR(boxesOf(layout, page, "Title").at(0).y, headerTop + 0.24, 0.001);
    EXPECT_EQ(boxesOf(layout, page, "Today").at(0).text, "Monday, January 3, 1994");
    // No box may reach into the page footer at 10.08 in. The 1e-9 absorbs the rounding of many
    // added row heights.
    for (const Box& b : layout.pages[static_cast<std::size_t>(page - 1)].boxes)
      EXPECT_LE(b.y + b.h, 10.08 + 1e-9) << b.object << " " << b.text;
  }
  EXPECT_NEAR(boxWithText(layout, 2, "ZIPCOUNT", "Zip5").y, 1.56 + 0.05, 0.001);
  // On a continued page the heading row begins at the top of the band, 1.56 in, without the 0.36
  // in that lie above it on page 1. The first value row therefore stands at 1.56 + 0.28 = 1.84.
  EXPECT_NEAR(boxWithText(layout, 2, "ZIPCOUNT", "10042").y, 1.56 + 0.28, 0.001);
  // the Direct total follows the last row on page 3; the other groups stay on page 1
  EXPECT_TRUE(boxesOf(layout, 1, "Quantity").empty());
  // Three rows are left on page 3, so the total starts at 1.84 + 0.54 = 2.38 in.
  EXPECT_NEAR(boxesOf(layout, 3, "Quantity").at(0).y, 1.84 + 3 * 0.18, 0.001);
  EXPECT_EQ(boxesOf(layout, 1, "Quantity2").size(), 1u);
  EXPECT_EQ(boxesOf(layout, 1, "SUMPOSTG").size(), 2u);
}

TEST(MailsummLayout, NoPageHoldsOnlyThePageHeader) {
  // Lists of every length over the first page breaks: the empty report
  // footer must never start a page of its own.
  for (int zips = 35; zips <= 140; ++zips) {
    SampleRun run;
    run.direct = testing::manyZips(zips);
    const Layout layout = layoutOf(run);
    for (std::size_t page = 0; page < layout.pages.size(); ++page) {
      const auto& boxes = layout.pages[page].boxes;
      // Title and Today are the boxes of the page header. Anything else counts as body, even a
      // lone total that moved over from the page before.
      const bool body = std::any_of(boxes.begin(), boxes.end(),
                                    [](const Box& b) { return b.object != "Title" && b.object != "Today"; });
      EXPECT_TRUE(body) << zips << " ZIPs: page " << page + 1 << " of " << layout.pages.size();
    }
  }
}

TEST(MailsummLayout, AlphaValuesAreCutToTheirCellNumbersNever) {
  SampleRun run;
  run.direct = {{"ABCDEFGHIJKLMNOP", 123456789}};
  const Layout layout = layoutOf(run);
  // In layout order: boxes 0 and 1 are the headings, 2 is the ZIP and 3 its quantity.
  const std::vector<Box> frame = boxesOf(layout, 1, "ZIPCOUNT");
  ApproximateMeasurer measurer(0.5);
  // Measured with the same setting as the layout; another one would give widths that cannot be
  // compared with the box.
  EXPECT_LE(measurer.width(frame[2].text, frame[2].font), frame[2].w);
  // The cut is made at the end of the text, so its beginning stays readable.
  EXPECT_EQ(frame[2].text.rfind("ABCD", 0), 0u);
  // A shortened number would read as a different amount, so each digit is kept even if it overruns
  // the cell.
  EXPECT_EQ(frame[3].text, "123,456,789.00");
}

}  // namespace
}  // namespace dbhost::render

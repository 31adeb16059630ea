// The label-template reader on real templates of the installed database.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbhost/error.h"
#include "render/label_template.h"

namespace dbhost::render {
namespace {

// In inches. Wide enough for the rounding left by dividing points by 72 or millimetres by 25.4,
// yet finer than the last digit of 0.15625, the most exact position expected below.
constexpr double kTolerance = 1e-6;

// The database belongs to the machine and not to the source tree, so the tests that read its
// templates ask here first and skip where the folder is missing.
bool installed() { return std::filesystem::is_directory(defaultLabelTemplateFolder()); }

LabelSheet sheet(const std::string& name) { return readLabelTemplate(name, defaultLabelTemplateFolder()); }

// Gives the message of the Error thrown for `name`, or an empty string when the template reads
// without one, so a search for expected words then fails as well. Exceptions of other types pass
// through and fail the test.
std::string errorOf(const std::string& name) {
  try {
    sheet(name);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(LabelTemplate, LengthsInEveryUnitOfTheFiles) {
  // A bare number counts as points, so "72" is 72 / 72 = 1 in and "9pt" is 9 / 72 = 0.125 in. A
  // pica is 12 points, which makes "6pc" 72 points again. "1.in" shows that no digit is needed
  // after the decimal point.
  const std::pair<const char*, double> cases[] = {
      {"2.625in", 2.625}, {"72", 1}, {"9pt", 0.125}, {"25.4mm", 1}, {"2.54cm", 1}, {"6pc", 1}, {"1.in", 1}};
  for (const auto& [text, inches] : cases) EXPECT_NEAR(labelLengthInInches(text), inches, kTolerance) << text;
  // In turn: nothing at all, a unit without a number, a unit the reader does not know, and a blank
  // between number and unit.
  for (const char* bad : {"", "in", "3ft", "1.5 in"}) EXPECT_THROW(labelLengthInInches(bad), Error) << bad;
}

TEST(LabelTemplate, Avery5160IsThirtyAddressLabelsOnLetter) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  const LabelSheet s = sheet("Avery 5160");
  EXPECT_EQ(s.name, "Avery 5160");
  EXPECT_NEAR(s.paperWidth, 8.5, kTolerance);
  EXPECT_NEAR(s.paperHeight, 11, kTolerance);
  EXPECT_NEAR(s.labelWidth, 2.625, kTolerance);
  EXPECT_NEAR(s.labelHeight, 1, kTolerance);
  EXPECT_NEAR(s.markupMargin, 0.0625, kTolerance);
  // Stops the test here on a wrong count, because the loop below indexes cells up to 29.
  ASSERT_EQ(s.cells.size(), 30u);
  // Across then down: position 2 beside 1, position 4 under 1.
  const std::tuple<int, double, double> positions[] = {
      {0, 0.15625, 0.5}, {1, 0.15625 + 2.78125, 0.5}, {2, 0.15625 + 2 * 2.78125, 0.5}, {3, 0.15625, 1.5}, {29, 0.15625 + 2 * 2.78125, 9.5}};
  // Cell i stands in column i % 3 and row i / 3. Cell 29 is column 2 of row 9: left 0.15625 + 2 *
  // 2.78125 = 5.71875, top 0.5 + 9 * 1 = 9.5.
  for (const auto& [i, left, top] : positions) {
    EXPECT_NEAR(s.cells[i].left, left, kTolerance) << i;
    EXPECT_NEAR(s.cells[i].top, top, kTolerance) << i;
  }
}

TEST(LabelTemplate, NamesAreFoundWhateverTheirCaseAndSpacing) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  const LabelSheet s = sheet("  avery   5163 ");
  // The sheet carries the name as the database spells it, not as it was asked for.
  EXPECT_EQ(s.name, "Avery 5163");
  EXPECT_EQ(s.cells.size(), 10u);
  EXPECT_NEAR(s.labelWidth, 4, kTolerance);
  // Cell 1 lies beside cell 0; were the cells numbered down first, this difference would be 0.
  EXPECT_NEAR(s.cells[1].left - s.cells[0].left, 4.1875, kTolerance);
}

TEST(LabelTemplate, AnEquivalentPartOnA4InPoints) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  // L7160 names 7160, whose lengths carry no unit (points) on A4 paper (mm).
  const LabelSheet s = sheet("Avery L7160");
  EXPECT_EQ(s.name, "Avery L7160");
  EXPECT_NEAR(s.paperWidth, 210 / 25.4, kTolerance);
  EXPECT_NEAR(s.paperHeight, 297 / 25.4, kTolerance);
  EXPECT_NEAR(s.labelWidth, 181.4 / 72, kTolerance);
  EXPECT_EQ(s.cells.size(), 21u);
  // Cell 20 is the last of 21 and stands in the seventh row, six steps of 108 points under the
  // first: 43.9 + 648 = 691.9 points, about 9.61 in.
  EXPECT_NEAR(s.cells[20].top, (43.9 + 6 * 108.0) / 72, kTolerance);
}

TEST(LabelTemplate, SeveralLayoutsMakeOneSheetInPositionOrder) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  // Two grids of three labels each, the second 0.583 in under the first.
  const LabelSheet s = sheet("Online Labels OL9600 (spin label)");
  ASSERT_EQ(s.cells.size(), 6u);
  // Strictly growing tops mean that the two grids are interleaved. Listed grid after grid, the
  // fourth label would jump back up the page.
  for (std::size_t i = 1; i < s.cells.size(); ++i) EXPECT_GT(s.cells[i].top, s.cells[i - 1].top) << i;
  EXPECT_NEAR(s.cells[1].top - s.cells[0].top, 3.723 - 3.14, kTolerance);
}

TEST(LabelTemplate, UnknownNamesAndShapesAreErrorsThatHelp) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  // The start of several names, so more than one suggestion has to come back.
  const std::string unknown = errorOf("avery 516");
  EXPECT_NE(unknown.find("\"avery 516\" is not in the template database"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("close names: \"Avery 5160\", \"Avery 5161\""), std::string::npos) << unknown;
  // Two letters are swapped, so the right name cannot be found by its beginning alone.
  const std::string misspelt = errorOf("Avrey 5160");
  EXPECT_NE(misspelt.find("close names: \"Avery 5160\""), std::string::npos) << misspelt;
  const std::string round = errorOf("Avery 3274.2");
  EXPECT_NE(round.find("round labels"), std::string::npos) << round;
  // A folder that does not exist is reported as the same Error type, not as a filesystem
  // exception.
  EXPECT_THROW(readLabelTemplate("Avery 5160", "/nonexistent/templates"), Error);
}

}  // namespace
}  // namespace dbhost::render

// The label-template reader on real templates of the installed database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dbhost/error.h"
#include "render/label_template.h"

namespace dbhost::render {
namespace {

// Checks how template names and lengths become a LabelSheet in inches, first on the installed
// database and then on a small one written for the purpose. sheet() and errorOf() put a name
// through readLabelTemplate() and give back the geometry or the error text. Tests of installed
// templates skip when that database is absent, while OwnDatabase writes its templates, good and
// faulty, to a temporary folder and removes it afterwards. This tolerance, in inches, allows for
// the rounding of conversions such as 210 / 25.4.
constexpr double kTolerance = 1e-6;

bool installed() { return std::filesystem::is_directory(defaultLabelTemplateFolder()); }

LabelSheet sheet(const std::string& name) { return readLabelTemplate(name, defaultLabelTemplateFolder()); }

// Returns "" when nothing is thrown, so the caller's search for a message fails.
std::string errorOf(const std::string& name) {
  try {
    sheet(name);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(LabelTemplate, LengthsInEveryUnitOfTheFiles) {
  // A number without a unit is in points, so "72" is 1 in and 9pt is 9 / 72 = 0.125. A pica is 12
  // points, so 6pc is again 72. A decimal point with no digits after it is accepted.
  const std::pair<const char*, double> cases[] = {
      {"2.625in", 2.625}, {"72", 1}, {"9pt", 0.125}, {"25.4mm", 1}, {"2.54cm", 1}, {"6pc", 1}, {"1.in", 1}};
  for (const auto& [text, inches] : cases) EXPECT_NEAR(labelLengthInInches(text), inches, kTolerance) << text;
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
  // Asserted because index 29 is read below: the last label, in row 10 and column 3, at 0.15625 +
  // 5.5625 in across.
  ASSERT_EQ(s.cells.size(), 30u);
  // Across then down: position 2 beside 1, position 4 under 1.
  const std::tuple<int, double, double> positions[] = {
      {0, 0.15625, 0.5}, {1, 0.15625 + 2.78125, 0.5}, {2, 0.15625 + 2 * 2.78125, 0.5}, {3, 0.15625, 1.5}, {29, 0.15625 + 2 * 2.78125, 9.5}};
  for (const auto& [i, left, top] : positions) {
    EXPECT_NEAR(s.cells[i].left, left, kTolerance) << i;
    EXPECT_NEAR(s.cells[i].top, top, kTolerance) << i;
  }
}

TEST(LabelTemplate, NamesAreFoundWhateverTheirCaseAndSpacing) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  const LabelSheet s = sheet("  avery   5163 ");
  EXPECT_EQ(s.name, "Avery 5163");
  EXPECT_EQ(s.cells.size(), 10u);
  EXPECT_NEAR(s.labelWidth, 4, kTolerance);
  // Labels 4 in wide and 4.1875 in apart leave 0.1875 in between the columns. The difference also
  // shows that the second cell is beside the first and not under it.
  EXPECT_NEAR(s.cells[1].left - s.cells[0].left, 4.1875, kTolerance);
}

TEST(LabelTemplate, AnEquivalentPartOnA4InPoints) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  // L7160 names 7160, whose lengths carry no unit (points) on A4 paper (mm).
  const LabelSheet s = sheet("Avery L7160");
  // The sheet keeps the name that was asked for, although its measures come from the other part.
  EXPECT_EQ(s.name, "Avery L7160");
  EXPECT_NEAR(s.paperWidth, 210 / 25.4, kTolerance);
  EXPECT_NEAR(s.paperHeight, 297 / 25.4, kTolerance);
  EXPECT_NEAR(s.labelWidth, 181.4 / 72, kTolerance);
  EXPECT_EQ(s.cells.size(), 21u);
  // Index 20 is the last of 21 labels in rows of three, six rows below the first: (43.9 + 648) /
  // 72, about 9.61 in.
  EXPECT_NEAR(s.cells[20].top, (43.9 + 6 * 108.0) / 72, kTolerance);
}

TEST(LabelTemplate, SeveralLayoutsMakeOneSheetInPositionOrder) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  // Two grids of three labels each, the second 0.583 in under the first.
  const LabelSheet s = sheet("Online Labels OL9600 (spin label)");
  ASSERT_EQ(s.cells.size(), 6u);
  // Tops that rise from cell to cell show the two grids merged by position. Taken grid after grid,
  // the cells would jump back up at index 3, and index 1 would be the first grid's second label.
  for (std::size_t i = 1; i < s.cells.size(); ++i) EXPECT_GT(s.cells[i].top, s.cells[i - 1].top) << i;
  EXPECT_NEAR(s.cells[1].top - s.cells[0].top, 3.723 - 3.14, kTolerance);
}

TEST(LabelTemplate, UnknownNamesAndShapesAreErrorsThatHelp) {
  if (!installed()) GTEST_SKIP() << "the label-template database is not installed";
  const std::string unknown = errorOf("avery 516");
  EXPECT_NE(unknown.find("\"avery 516\" is not in the template database"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("close names: \"Avery 5160\", \"Avery 5161\""), std::string::npos) << unknown;
  const std::string misspelt = errorOf("Avrey 5160");
  EXPECT_NE(misspelt.find("close names: \"Avery 5160\""), std::string::npos) << misspelt;
  const std::string round = errorOf("Avery 3274.2");
  EXPECT_NE(round.find("round labels"), std::string::npos) << round;
  // Only the project's own Error will do here; an exception of another type fails EXPECT_THROW.
  EXPECT_THROW(readLabelTemplate("Avery 5160", "/nonexistent/templates"), Error);
}

// A template database of our own, in a temporary folder: the paper sizes
// and one maker's templates, `templates` the Template elements.
class OwnDatabase {
 public:
  explicit OwnDatabase(const std::string& templates)
      : folder_(std::filesystem::temp_directory_path() / ("label_templates_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    // Each stream is a temporary, flushed and closed at the end of its statement, so both files
    // are complete before a reader opens them.
    std::ofstream(folder_ / "paper-sizes.xml")
        << "<?xml version=\"1.0\"?>\n<Glabels-paper-sizes>\n"
           "  <Paper-size id=\"US-Letter\" width=\"8.5in\" height=\"11in\"/>\n"
           "  <Paper-size id=\"Endless\" width=\"1e300in\" height=\"11in\"/>\n"
           "</Glabels-paper-sizes>\n";
    std::ofstream(folder_ / "test-templates.xml") << "<?xml version=\"1.0\"?>\n<Glabels-templates>\n" << templates
                                                  << "</Glabels-templates>\n";
  }
  ~OwnDatabase() { std::filesystem::remove_all(folder_); }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// A template of 2.625 x 1 in labels with `paper` (attributes) and `layout`.
std::string rectangles(const std::string& part, const std::string& paper, const std::string& layout) {
  // `paper` and `layout` go into the tags unchanged, so a case can leave an attribute out as well
  // as give it a bad value.
  return "<Template brand=\"Test\" part=\"" + part + "\" " + paper +
         ">\n  <Label-rectangle id=\"0\" width=\"2.625in\" height=\"1in\">\n    <Layout " + layout +
         "/>\n  </Label-rectangle>\n</Template>\n";
}

TEST(LabelTemplate, GeometriesThatCannotBePrintedAreRefusedNamingTheTemplate) {
  // Ten rows of 1 in from 0.5 in end at 10.5, within the 11 in of Letter. The refused rectangles
  // each change one thing in this grid or in the paper.
  const std::string grid = "nx=\"3\" ny=\"10\" x0=\"0.15625in\" y0=\"0.5in\" dx=\"2.78125in\" dy=\"1in\"";
  const OwnDatabase db(rectangles("Good", "size=\"US-Letter\"", grid) +
                       rectangles("Wide", "size=\"Other\" width=\"1e300in\" height=\"11in\"", grid) +
                       rectangles("Endless", "size=\"Endless\"", grid) +
                       rectangles("Flat", "size=\"Other\" width=\"8.5in\" height=\"0in\"", grid) +
                       rectangles("Stacked", "size=\"US-Letter\"", "nx=\"3\" ny=\"10\" x0=\"0.15625in\" y0=\"0.5in\" dx=\"0\" dy=\"1in\"") +
                       rectangles("Piled", "size=\"US-Letter\"", "nx=\"3\" ny=\"10\" x0=\"0.15625in\" y0=\"0.5in\" dx=\"2.78125in\"") +
                       "<Template brand=\"Test\" part=\"A\" equiv=\"B\"/>\n<Template brand=\"Test\" part=\"B\" equiv=\"A\"/>\n"
                       "<Template brand=\"Test\" part=\"Self\" equiv=\"Self\"/>\n"
                       "<Template brand=\"Test\" part=\"Like Good\" equiv=\"Good\"/>\n"
                       "<Template brand=\"Test\" part=\"Orphan\" equiv=\"None\"/>\n");
  // The faulty templates are in the same database, so this also shows that they do not keep a good
  // one from being read. An equivalent is looked up under the same brand: equiv "Good" leads to
  // "Test Good".
  EXPECT_EQ(readLabelTemplate("Test Good", db.folder()).cells.size(), 30u);
  EXPECT_EQ(readLabelTemplate("Test Like Good", db.folder()).cells.size(), 30u);
  // A width of 1e300 in is refused whether the template gives it or a named paper size does. Piled
  // has no dy at all, which counts as 0. The loop message lists the names followed until one comes
  // up again.
  const std::pair<const char*, const char*> cases[] = {
      {"Test Wide", "\"Test Wide\": its paper of 1e+300 x 11 in cannot be printed (a page is more than 0 and at most 200 in a side)"},
      {"Test Endless", "\"Test Endless\": its paper of 1e+300 x 11 in cannot be printed"},
      {"Test Flat", "\"Test Flat\": its paper of 8.5 x 0 in cannot be printed"},
      {"Test Stacked", "\"Test Stacked\": a layout puts 3 labels 0 in apart (dx) that are 2.625 in long, on top of each other"},
      {"Test Piled", "\"Test Piled\": a layout puts 10 labels 0 in apart (dy) that are 1 in long"},
      {"Test A", "\"Test A\" has no geometry of its own: its equivalents form a loop (\"Test A\" -> \"Test B\" -> \"Test A\")"},
      {"Test Self", "\"Test Self\" has no geometry of its own: its equivalents form a loop (\"Test Self\" -> \"Test Self\")"},
      {"Test Orphan", "\"Test Orphan\" names the equivalent \"Test None\", which is not in the database"},
  };
  for (const auto& [name, message] : cases) {
    try {
      readLabelTemplate(name, db.folder());
      ADD_FAILURE() << "no error for " << name;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("label template ") + message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace dbhost::render

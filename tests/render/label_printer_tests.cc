// MAILLABL printed end to end from a MAIL.DB made through the store: the
// first sheet's cells in the PDF (pdftotext -bbox), the settings, the text
// output and the errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

#include "dbhost/error.h"
#include "render/label_template.h"
#include "render/page_painter.h"
#include "render/report_printer.h"
#include "sample_tables.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace dbhost::render {
namespace {

namespace fs = std::filesystem;
using testing::run;

const char kForty[] = "Maximilian Bartholomew Featherstonehaugh";  // 40 characters

class LabelPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(defaultLabelTemplateFolder())) GTEST_SKIP() << "the label-template database is not installed";
    root_ = fs::temp_directory_path() / ("label_printer_tests_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "priv");
    fs::create_directories(root_ / "work");
    aliases_ = std::make_unique<store::AliasRegistry>(root_ / "priv");
    aliases_->add("WORK", "Standard", root_ / "work");
    catalog_ = std::make_unique<store::Catalog>(*aliases_);
  }
  void TearDown() override {
    catalog_.reset();
    fs::remove_all(root_);
  }

  using Record = std::vector<std::pair<const char*, std::string>>;

  // MAIL.DB as the presort leaves it (no Company or Address2), holding
  // `records` in their order.
  void makeMailOf(const std::vector<Record>& records) {
    const fs::path file = catalog_->resolveFile("MAIL.DB", "WORK");
    Schema schema;
    for (const char* f : {"Name", "Address", "City"}) schema.push_back({f, FieldType::alpha(60)});
    schema.push_back({"State", FieldType::alpha(2)});
    schema.push_back({"Zip", FieldType::alpha(10)});
    schema.push_back({"Cat", FieldType::alpha(1)});
    catalog_->create(catalog_->locationOfFile(file), schema);
    std::unique_ptr<Cursor> cursor = catalog_->openCursor(catalog_->locationOfFile(file), "MAIL.DB");
    for (const Record& values : records) {
      cursor->edit();
      cursor->insertBeforeRecord();
      for (const auto& [field, value] : values) cursor->set(field, value);
      cursor->endEdit();
      cursor->next();
    }
    cursor->close();
  }

  // A separator, then `pieces` pieces, the third with a name of 40
  // characters.
  void makeMail(int pieces) {
    std::vector<Record> records{{{"Name", "********************"}, {"Address", "DIRECT**************"}}};
    for (int i = 1; i <= pieces; ++i) {
      records.push_back({{"Name", i == 3 ? kForty : "Piece" + std::to_string(i)}, {"Address", std::to_string(i) + " Elm St"},
                         {"City", "Agawam"}, {"State", "MA"}, {"Zip", "01001-1234"}, {"Cat", "1"}});
    }
    makeMailOf(records);
  }

  PrintResult print(const fs::path& output, OutputFormat format, std::map<std::string, std::string> settings = {},
                    std::ostream* text = nullptr) {
    PrintRequest request;
    request.definition = DBHOST_SOURCE_DIR "/report/MAILLABL.toml";
    request.output = output;
    request.format = format;
    request.pngDpi = 30;
    request.settings = std::move(settings);
    std::ostringstream unused;
    return printReport(*catalog_, request, format::RegionalSettings::forLocale("en_US"), text ? *text : unused);
  }

  std::string errorOf(std::map<std::string, std::string> settings) {
    try {
      print(root_ / "x.pdf", OutputFormat::Pdf, std::move(settings));
    } catch (const Error& e) {
      EXPECT_FALSE(fs::exists(root_ / "x.pdf"));
      return e.what();
    }
    return "";
  }

  fs::path root_;
  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
};

// The words of page 1 of `pdf` (points from the top-left corner).
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};
std::vector<Word> firstPageWords(const fs::path& pdf) {
  const std::string html = run("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' - 2>/dev/null");
  std::vector<Word> words;
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}

// The 1-based position of the cell of `sheet` that holds the word, or 0.
int cellOf(const LabelSheet& sheet, const Word& w) {
  for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
    const Rect& c = sheet.cells[i];
    if (w.xMin >= c.left * 72 && w.xMax <= c.right() * 72 && w.yMin >= c.top * 72 && w.yMax <= c.bottom() * 72)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

TEST_F(LabelPrinter, FirstSheetCellsInThePdf) {
  if (run("command -v pdftotext pdffonts").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  makeMail(31);
  const fs::path pdf = root_ / "MAILLABL.pdf";
  const PrintResult result = print(pdf, OutputFormat::Pdf);
  EXPECT_EQ(result.pages, 2);  // 32 labels
  const LabelSheet sheet = readLabelTemplate("Avery 5160", defaultLabelTemplateFolder());
  const std::vector<Word> words = firstPageWords(pdf);
  std::map<std::string, int> cell;
  for (const Word& w : words) {
    EXPECT_NE(cellOf(sheet, w), 0) << w.text << " is outside every label";
    if (w.text.rfind("Piece", 0) == 0 || w.text == "DIRECT**************" || w.text == "Featherstonehaugh") cell[w.text] = cellOf(sheet, w);
  }
  EXPECT_EQ(cell["DIRECT**************"], 1);
  EXPECT_EQ(cell["Piece1"], 2);
  EXPECT_EQ(cell["Featherstonehaugh"], 4);  // the 40-character name, whole, in its label
  EXPECT_EQ(cell["Piece4"], 5);
  EXPECT_EQ(cell["Piece29"], 30);
  EXPECT_EQ(cell.count("Piece30"), 0u);
  EXPECT_NE(run("pdftotext -f 1 -l 1 '" + pdf.string() + "' -").find(kForty), std::string::npos);
  const std::string fonts = run("pdffonts '" + pdf.string() + "'");
  EXPECT_NE(fonts.find("yes yes"), std::string::npos) << fonts;  // embedded, subset
}

TEST_F(LabelPrinter, TemplateAndStartSettings) {
  if (run("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  makeMail(12);
  const fs::path pdf = root_ / "MAILLABL.pdf";
  const PrintResult result = print(pdf, OutputFormat::Pdf, {{"label_template", "avery 5163"}, {"label_start", "3"}});
  EXPECT_EQ(result.pages, 2);  // positions 3 to 10, then 5 more
  const LabelSheet sheet = readLabelTemplate("Avery 5163", defaultLabelTemplateFolder());
  std::map<std::string, int> cell;
  for (const Word& w : firstPageWords(pdf)) cell[w.text] = cellOf(sheet, w);
  EXPECT_EQ(cell["DIRECT**************"], 3);
  EXPECT_EQ(cell["Piece1"], 4);
  EXPECT_EQ(cell["Piece7"], 10);
}

TEST_F(LabelPrinter, TextOutputAndPngPages) {
  makeMail(4);
  std::ostringstream text;
  print("-", OutputFormat::Text, {}, &text);
  const std::string out = text.str();
  // The labels of a sheet row side by side, each line of them on one line.
  auto lineWith = [&](std::initializer_list<const char*> parts) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::size_t from = 0;
      bool all = true;
      for (const char* p : parts) {
        from = all ? line.find(p, from) : from;
        all = all && from != std::string::npos;
      }
      if (all) return true;
    }
    return false;
  };
  EXPECT_TRUE(lineWith({"Piece1", "Piece2"})) << out;
  EXPECT_TRUE(lineWith({"********************", "1 Elm St", "2 Elm St"})) << out;
  EXPECT_TRUE(lineWith({"DIRECT**************", "Agawam, MA 01001-1234", "Agawam, MA 01001-1234"})) << out;
  EXPECT_NE(out.find("Agawam, MA 01001-1234"), std::string::npos) << out;
  const PrintResult png = print(root_ / "labels.png", OutputFormat::Png);
  EXPECT_EQ(png.pages, 1);
  EXPECT_TRUE(fs::exists(root_ / "labels-1.png"));
}

TEST_F(LabelPrinter, LinesOfAFieldNeverOverprintInThePdfOrTheText) {
  if (run("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  // Addresses of two lines and more, as a CRM exports them, with every
  // kind of line end.
  const char* addresses[] = {"Floor 3\n4292 Willow Ct", "Floor 3\r\n4292 Willow Ct", "Floor 3\r4292 Willow Ct",
                             "Attn: Receiving\nBuilding 7\nDock 4\n88 Harbor Rd", "Suite 100\n\n\n12 Elm St\n"};
  std::vector<Record> records;
  for (int i = 0; i < 30; ++i)
    records.push_back({{"Name", "Piece" + std::to_string(i + 1)}, {"Address", addresses[i % 5]}, {"City", "Agawam"},
                       {"State", "MA"}, {"Zip", "01001-1234"}, {"Cat", "1"}});
  makeMailOf(records);
  const fs::path pdf = root_ / "MAILLABL.pdf";
  print(pdf, OutputFormat::Pdf);
  const LabelSheet sheet = readLabelTemplate("Avery 5160", defaultLabelTemplateFolder());
  const std::vector<Word> words = firstPageWords(pdf);
  ASSERT_GT(words.size(), 200u);
  int willows = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& b = words[i];
    EXPECT_NE(cellOf(sheet, b), 0) << b.text << " is outside every label";
    willows += b.text == "Willow";
    // Words may touch, never overlap (a tenth of a point for rounding).
    for (std::size_t j = 0; j < i; ++j) {
      const Word& a = words[j];
      const double across = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double down = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      EXPECT_FALSE(across > 0.1 && down > 0.1) << "\"" << a.text << "\" and \"" << b.text << "\" overlap";
    }
  }
  EXPECT_EQ(willows, 18);
  // In the text, each line of the field is a line of its own, and no
  // control character is written.
  std::ostringstream text;
  print("-", OutputFormat::Text, {}, &text);
  for (unsigned char c : text.str()) EXPECT_TRUE(c >= 0x20 || c == '\n') << "control character " << int(c);
  EXPECT_NE(text.str().find("Floor 3"), std::string::npos);
  EXPECT_EQ(text.str().find("Floor 3 4292"), std::string::npos);
}

TEST_F(LabelPrinter, TextOutputKeepsTheFreePositionsOfLabelStart) {
  makeMail(4);
  // The line and column where the first label (the separator) begins.
  auto firstLabelAt = [&](const char* start) {
    std::ostringstream text;
    print("-", OutputFormat::Text, {{"label_start", start}}, &text);
    std::istringstream lines(text.str());
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row)
      if (const auto column = line.find("********************"); column != std::string::npos)
        return std::make_pair(row, static_cast<int>(column));
    return std::make_pair(-1, -1);
  };
  const auto one = firstLabelAt("1"), two = firstLabelAt("2"), seven = firstLabelAt("7");
  EXPECT_EQ(one, std::make_pair(1, 2));  // under the first line of the taller labels beside it
  // Position 2 is in the second column of the first row; 7 in the first
  // column two rows of labels (1 in each, 5.6 lines) down.
  EXPECT_GE(two.second, 28);
  EXPECT_LE(two.first - one.first, 1);
  EXPECT_EQ(seven.second, one.second);
  EXPECT_GE(seven.first - one.first, 11);
  EXPECT_LE(seven.first - one.first, 13);
}

TEST_F(LabelPrinter, ProgressIsToldOfEveryPage) {
  makeMail(59);  // 60 labels
  struct Case {
    OutputFormat format;
    std::string start;
    std::vector<std::pair<int, int>> told;
  };
  const Case cases[] = {
      {OutputFormat::Pdf, "1", {{1, 2}, {2, 2}}},
      {OutputFormat::Text, "1", {{1, 2}, {2, 2}}},
      {OutputFormat::Pdf, "2", {{1, 3}, {2, 3}, {3, 3}}},
  };
  for (const Case& c : cases) {
    PrintRequest request;
    request.definition = DBHOST_SOURCE_DIR "/report/MAILLABL.toml";
    request.output = c.format == OutputFormat::Pdf ? root_ / "labels.pdf" : fs::path("-");
    request.format = c.format;
    request.settings = {{"label_start", c.start}};
    std::vector<std::pair<int, int>> told;
    request.progress = [&](int page, int pages) { told.emplace_back(page, pages); };
    std::ostringstream text;
    const PrintResult result = printReport(*catalog_, request, format::RegionalSettings::forLocale("en_US"), text);
    EXPECT_EQ(told, c.told) << c.start;
    EXPECT_EQ(result.pages, static_cast<int>(c.told.size()));
  }
}

TEST_F(LabelPrinter, PngResolutionOutOfRangeIsRefusedBeforeAnythingIsWritten) {
  makeMail(4);
  for (const double dpi : {0.0001, 0.0, -96.0, 1200.5, std::nan("")}) {
    PrintRequest request;
    request.definition = DBHOST_SOURCE_DIR "/report/MAILLABL.toml";
    request.output = root_ / "labels.png";
    request.format = OutputFormat::Png;
    request.pngDpi = dpi;
    std::ostringstream unused;
    try {
      printReport(*catalog_, request, format::RegionalSettings::forLocale("en_US"), unused);
      ADD_FAILURE() << "printed at " << dpi << " dpi";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("print MAILLABL: --dpi "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("is out of range: PNG pages are made at 1 to 1200 dpi"), std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(fs::exists(root_ / "labels-1.png")) << dpi;
  }
}

TEST(PngResolution, APageOfMorePixelsThanAnImageHoldsIsRefused) {
  try {
    checkPngResolution(1200, 8.5, 200);
    ADD_FAILURE() << "no error for a page of 240,000 pixels";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("at most 32767 pixels a side (at most 163 dpi here)"), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(checkPngResolution(1, 8.5, 11));
  EXPECT_NO_THROW(checkPngResolution(1200, 8.5, 11));
}

TEST_F(LabelPrinter, ErrorsLeaveNoOutput) {
  const std::string missing = errorOf({});
  EXPECT_NE(missing.find("MAIL.DB is not in"), std::string::npos) << missing;
  EXPECT_NE(missing.find("run `dbhost run MAILPREP` first"), std::string::npos) << missing;
  makeMail(0);
  catalog_->openCursor(catalog_->resolve("MAIL.DB", "WORK"), "MAIL.DB")->close();
  struct Case {
    std::map<std::string, std::string> settings;
    std::string message;
  };
  const Case cases[] = {
      {{{"label_template", "Avery 5106x"}}, "is not in the template database"},
      {{{"label_start", "31"}}, "label_start must be a position from 1 to 30"},
      {{{"label_start", "two"}}, "label_start must be a whole number"},
      {{{"label_outlines", "maybe"}}, "label_outlines must be yes or no"},
  };
  for (const Case& c : cases) {
    const std::string message = errorOf(c.settings);
    EXPECT_EQ(message.find("print MAILLABL: "), 0u) << message;
    EXPECT_EQ(message.find("print MAILLABL", 1), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace dbhost::render

// The label layout as pure layout: MAILLABL's definition on a sheet of the
// 30-label Letter geometry, records in, boxes out, measured without fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "dbhost/error.h"
#include "render/label_layout.h"

namespace dbhost::render {
namespace {

std::string maillablText() {
  std::ifstream in(DBHOST_SOURCE_DIR "/report/MAILLABL.toml");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const ReportDefinition& maillabl() {
  static const ReportDefinition def = parseReportDefinition(maillablText(), "MAILLABL.toml");
  return def;
}

// The geometry of the 30-per-sheet Letter address labels: 3 x 10 labels of
// 2.625 x 1 in, the first at (0.15625, 0.5), 2.78125 in apart across.
LabelSheet letter30() {
  LabelSheet s;
  s.name = "Avery 5160";
  s.labelWidth = 2.625;
  s.labelHeight = 1;
  s.markupMargin = 0.0625;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 3; ++x) s.cells.push_back({0.15625 + x * 2.78125, 0.5 + y, 2.625, 1});
  return s;
}

// A record in MAILLABL's order of fields: Name, Company, Address, Address2,
// City, State, Zip ("" is blank).
std::vector<Value> record(std::initializer_list<const char*> texts) {
  std::vector<Value> values;
  for (const char* t : texts) values.push_back(*t ? Value(std::string(t)) : Value());
  return values;
}

std::vector<Value> piece(int i) {
  return record({("Person " + std::to_string(i)).c_str(), "", "1 Main St", "", "Agawam", "MA", "01001-1234"});
}

class Pages : public PageSink {
 public:
  void page(int number, const Page& page) override {
    numbers.push_back(number);
    pages.push_back(page);
  }
  std::vector<int> numbers;
  std::vector<Page> pages;
};

// "object x y w size text" per box, lengths to two decimals.
std::string describe(const Page& page) {
  std::string out;
  char line[200];
  for (const Box& b : page.boxes) {
    std::snprintf(line, sizeof line, "%s x=%.2f y=%.2f w=%.2f h=%.2f size=%.1f \"%s\"\n", b.object.c_str(), b.x, b.y, b.w,
                  b.h, b.font.sizePt, b.text.c_str());
    out += line;
  }
  return out;
}

struct Laid {
  Pages sink;
  int pages = 0;
};

std::unique_ptr<Laid> lay(const std::vector<std::vector<Value>>& records, int start = 1, const LabelSheet& sheet = letter30(),
                          bool outlines = false) {
  auto laid = std::make_unique<Laid>();
  ApproximateMeasurer measurer;
  LabelLayout layout(maillabl(), sheet, start, measurer, laid->sink, outlines);
  for (const auto& r : records) layout.add(r);
  laid->pages = layout.finish();
  return laid;
}

TEST(LabelLines, EmptyLinesCloseUpAndTheCityLineJoins) {
  struct Case {
    std::vector<Value> record;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {record({"Ann Lee", "", "12 Elm St", "", "Agawam", "MA", "01001-1234"}), {"Ann Lee", "12 Elm St", "Agawam, MA 01001-1234"}},
      {record({"Ann Lee", "Acme Corp", "12 Elm St", "Suite 200", "Agawam", "MA", "01001"}),
       {"Ann Lee", "Acme Corp", "12 Elm St", "Suite 200", "Agawam, MA 01001"}},
      {record({"  Ann Lee  ", "   ", "12 Elm St", "", "", "MA", "01001"}), {"Ann Lee", "12 Elm St", "MA 01001"}},
      {record({"Ann Lee", "", "12 Elm St", "", "Agawam", "", "01001"}), {"Ann Lee", "12 Elm St", "Agawam, 01001"}},
      {record({"Ann Lee", "", "12 Elm St", "", "Agawam", "MA", ""}), {"Ann Lee", "12 Elm St", "Agawam, MA"}},
      {record({"Ann Lee", "", "12 Elm St", "", "Agawam", "", ""}), {"Ann Lee", "12 Elm St", "Agawam"}},
      {record({"Ann Lee", "", "12 Elm St", "", "", "", "01001"}), {"Ann Lee", "12 Elm St", "01001"}},
      // A separator record prints as it stands.
      {record({"********************", "", "DIRECT**************", "", "", "", ""}), {"********************", "DIRECT**************"}},
      {record({"", "", "", "", "", "", ""}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(composeLabelLines(*maillabl().labels, c.record), c.lines);
}

TEST(LabelLines, ALineBreakInsideAFieldIsALineOfTheLabel) {
  struct Case {
    std::vector<Value> record;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> twoLines = {"Ann Lee", "Floor 3", "4292 Willow Ct", "Agawam, MA 01001"};
  const Case cases[] = {
      {record({"Ann Lee", "", "Floor 3\n4292 Willow Ct", "", "Agawam", "MA", "01001"}), twoLines},
      {record({"Ann Lee", "", "Floor 3\r\n4292 Willow Ct", "", "Agawam", "MA", "01001"}), twoLines},
      {record({"Ann Lee", "", "Floor 3\r4292 Willow Ct", "", "Agawam", "MA", "01001"}), twoLines},
      {record({"Ann Lee", "", "Floor 3 \u2028 4292 Willow Ct", "", "Agawam", "MA", "01001"}), twoLines},
      {record({"Ann Lee", "", "Floor 3\u00854292 Willow Ct", "", "Agawam", "MA", "01001"}), twoLines},
      // Empty lines close up, as blank fields do.
      {record({"Ann Lee", "", "Floor 3\n\n \r\n4292 Willow Ct\n", "", "Agawam", "MA", "01001"}), twoLines},
      {record({"Ann Lee", "", "\r\n", "", "Agawam", "MA", "01001"}), {"Ann Lee", "Agawam, MA 01001"}},
      // A break inside a field of a line of several fields parts that line.
      {record({"Ann Lee", "", "12 Elm St", "", "West\nSpringfield", "MA", "01089"}),
       {"Ann Lee", "12 Elm St", "West", "Springfield, MA 01089"}},
      // Every other control character is a space.
      {record({"Ann\tLee\x1b[2J", "", "12\x01" "Elm\x7f" "St\u0090", "", "Agawam", "MA", "01001"}),
       {"Ann Lee [2J", "12 Elm St", "Agawam, MA 01001"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = composeLabelLines(*maillabl().labels, c.record);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines)
      for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << "a control character in \"" << line << "\"";
  }
}

TEST(LabelLayout, LinesOfAFieldNeverOverlapAndStayInTheirLabel) {
  const std::string many = "Floor 3\nSuite 12\nBuilding C\nGate 4\nDock 2\nBay 9\nRoom 1";
  const auto laid = lay({record({"Ann Lee", "", "Floor 3\n4292 Willow Ct", "", "Agawam", "MA", "01001"}),
                         record({"Ann Lee", "Acme Corp", many.c_str(), "Suite 200", "Agawam", "MA", "01001"})});
  const Page& page = laid->sink.pages.at(0);
  const std::string first =
      "label 1 x=0.24 y=0.68 w=2.46 h=0.16 size=10.0 \"Ann Lee\"\n"
      "label 1 x=0.24 y=0.84 w=2.46 h=0.16 size=10.0 \"Floor 3\"\n"
      "label 1 x=0.24 y=1.00 w=2.46 h=0.16 size=10.0 \"4292 Willow Ct\"\n"
      "label 1 x=0.24 y=1.16 w=2.46 h=0.16 size=10.0 \"Agawam, MA 01001\"\n";
  EXPECT_EQ(describe(page).rfind(first, 0), 0u) << describe(page);
  // Eleven lines do not fit at the smallest size: the label shows those
  // that do, the last ending in an ellipsis.
  std::vector<const Box*> second;
  for (const Box& b : page.boxes)
    if (b.object == "label 2") second.push_back(&b);
  ASSERT_GE(second.size(), 5u);
  EXPECT_LT(second.size(), 11u);
  EXPECT_DOUBLE_EQ(second.front()->font.sizePt, 7.0);
  EXPECT_EQ(second.back()->text.substr(second.back()->text.size() - 3), "\u2026");
  const LabelSheet sheet = letter30();
  for (std::size_t i = 0; i < page.boxes.size(); ++i) {
    const Box& b = page.boxes[i];
    const Rect& cell = sheet.cells[static_cast<std::size_t>(std::stoi(b.object.substr(6)) - 1)];
    EXPECT_GE(b.y, cell.top) << b.text;
    EXPECT_LE(b.y + b.h, cell.bottom() + 1e-9) << b.text;
    for (std::size_t j = 0; j < i; ++j) {
      const Box& a = page.boxes[j];
      const bool apart = a.y + a.h <= b.y + 1e-9 || b.y + b.h <= a.y + 1e-9 || a.x + a.w <= b.x || b.x + b.w <= a.x;
      EXPECT_TRUE(apart) << "\"" << a.text << "\" and \"" << b.text << "\" overlap";
    }
  }
}

TEST(LabelLayout, FirstSheetCellsAndLines) {
  const auto laid = lay({piece(1), record({"Ann Lee", "Acme Corp", "12 Elm St", "Suite 200", "Agawam", "MA", "01001"}),
                         piece(3), record({"********************", "", "DIRECT**************", "", "", "", ""})});
  ASSERT_EQ(laid->pages, 1);
  // Lines 0.16 in apart, the block centred in the label inside a 0.08 in inset.
  EXPECT_EQ(describe(laid->sink.pages.at(0)),
            "label 1 x=0.24 y=0.76 w=2.46 h=0.16 size=10.0 \"Person 1\"\n"
            "label 1 x=0.24 y=0.92 w=2.46 h=0.16 size=10.0 \"1 Main St\"\n"
            "label 1 x=0.24 y=1.08 w=2.46 h=0.16 size=10.0 \"Agawam, MA 01001-1234\"\n"
            "label 2 x=3.02 y=0.60 w=2.46 h=0.16 size=10.0 \"Ann Lee\"\n"
            "label 2 x=3.02 y=0.76 w=2.46 h=0.16 size=10.0 \"Acme Corp\"\n"
            "label 2 x=3.02 y=0.92 w=2.46 h=0.16 size=10.0 \"12 Elm St\"\n"
            "label 2 x=3.02 y=1.08 w=2.46 h=0.16 size=10.0 \"Suite 200\"\n"
            "label 2 x=3.02 y=1.24 w=2.46 h=0.16 size=10.0 \"Agawam, MA 01001\"\n"
            "label 3 x=5.80 y=0.76 w=2.46 h=0.16 size=10.0 \"Person 3\"\n"
            "label 3 x=5.80 y=0.92 w=2.46 h=0.16 size=10.0 \"1 Main St\"\n"
            "label 3 x=5.80 y=1.08 w=2.46 h=0.16 size=10.0 \"Agawam, MA 01001-1234\"\n"
            "label 4 x=0.24 y=1.84 w=2.46 h=0.16 size=10.0 \"********************\"\n"
            "label 4 x=0.24 y=2.00 w=2.46 h=0.16 size=10.0 \"DIRECT**************\"\n");
}

TEST(LabelLayout, StartPositionAndSheetsAsTheyFill) {
  std::vector<std::vector<Value>> records;
  for (int i = 1; i <= 27; ++i) records.push_back(piece(i));
  const auto laid = lay(records, 5);
  ASSERT_EQ(laid->pages, 2);
  EXPECT_EQ(laid->sink.numbers, (std::vector<int>{1, 2}));
  const Page& first = laid->sink.pages[0];
  ASSERT_EQ(first.boxes.size(), 26u * 3);
  EXPECT_EQ(first.boxes.front().object, "label 5");  // row 2, second column
  EXPECT_NEAR(first.boxes.front().x, 0.15625 + 2.78125 + 0.08, 1e-9);
  EXPECT_EQ(first.boxes.front().text, "Person 1");
  const Page& second = laid->sink.pages[1];
  ASSERT_EQ(second.boxes.size(), 3u);
  EXPECT_EQ(second.boxes.front().object, "label 1");
  EXPECT_EQ(second.boxes.front().text, "Person 27");
  EXPECT_EQ(second.boxes.front().page, 2);
  EXPECT_TRUE(first.outlines.empty());
  // A proof outlines every label of every sheet.
  const auto proof = lay(records, 5, letter30(), true);
  for (const Page& p : proof->sink.pages) EXPECT_EQ(p.outlines.size(), 30u);
  for (int bad : {0, 31, -2}) {
    try {
      lay({piece(1)}, bad);
      FAIL() << bad;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("label_start must be a position from 1 to 30"), std::string::npos) << e.what();
    }
  }
}

TEST(LabelLayout, LongLinesAreSetSmallerThenCutNeverPastTheLabel) {
  const std::string forty = "Bartholomew Fitzgerald-Worthington, Jr.";  // 39
  const std::string fortyOne = forty + "X";
  const std::string eighty(80, 'W');
  const auto laid = lay({record({fortyOne.c_str(), "", "1 Main St", "", "Agawam", "MA", "01001"}),
                         record({eighty.c_str(), "", "1 Main St", "", "Agawam", "MA", "01001"})});
  const Page& page = laid->sink.pages.at(0);
  ApproximateMeasurer measurer;
  // 40 characters: the whole label a size smaller, every line whole.
  EXPECT_EQ(page.boxes[0].text, fortyOne);
  EXPECT_DOUBLE_EQ(page.boxes[0].font.sizePt, 8.0);
  EXPECT_DOUBLE_EQ(page.boxes[2].font.sizePt, 8.0);
  // 80 characters: the smallest size, cut with an ellipsis.
  EXPECT_DOUBLE_EQ(page.boxes[3].font.sizePt, 7.0);
  EXPECT_EQ(page.boxes[3].text.substr(page.boxes[3].text.size() - 3), "\u2026");
  EXPECT_EQ(page.boxes[4].text, "1 Main St");
  const LabelSheet sheet = letter30();
  for (const Box& b : page.boxes) {
    const Rect& cell = sheet.cells[static_cast<std::size_t>(std::stoi(b.object.substr(6)) - 1)];
    EXPECT_LE(b.x + measurer.width(b.text, b.font), cell.right()) << b.text;
    EXPECT_GE(b.y, cell.top) << b.text;
    EXPECT_LE(b.y + b.h, cell.bottom() + 1e-9) << b.text;
  }
}

// Counts the measurements (and the bytes measured) of another measurer.
class CountingMeasurer : public TextMeasurer {
 public:
  explicit CountingMeasurer(TextMeasurer& inner) : inner_(inner) {}
  double width(std::string_view text, const FontDef& font) override {
    ++calls;
    bytes += static_cast<long long>(text.size());
    return inner_.width(text, font);
  }
  int calls = 0;
  long long bytes = 0;

 private:
  TextMeasurer& inner_;
};

TEST(LabelLayout, AVeryLongLineIsCutInLogarithmicallyManyMeasurements) {
  ApproximateMeasurer approximate;
  CountingMeasurer counting(approximate);
  Pages sink;
  const LabelSheet sheet = letter30();  // the layout keeps a reference to it
  LabelLayout layout(maillabl(), sheet, 1, counting, sink);
  const std::string name(65536, 'N');
  layout.add(record({name.c_str(), "", "1 Main St", "", "Agawam", "MA", "01001"}));
  layout.finish();
  const Box& cut = sink.pages.at(0).boxes.at(0);
  EXPECT_EQ(cut.text, std::string(45, 'N') + "\u2026");  // 2.46 in at 7 points
  EXPECT_DOUBLE_EQ(cut.font.sizePt, 7.0);
  // Each line measured once for the size, and the long one in 16 halving
  // steps (log2 65536) for its cut: not once for each of its characters.
  EXPECT_LE(counting.calls, 30);
  EXPECT_LE(counting.bytes, 30LL * 65536);
}

TEST(LabelLayout, LinesBeyondALowLabelAreLeftOutWithAnEllipsis) {
  LabelSheet low = letter30();
  low.labelHeight = 0.5;
  for (Rect& c : low.cells) c.height = 0.5;
  const auto laid = lay({record({"Ann Lee", "Acme Corp", "12 Elm St", "Suite 200", "Agawam", "MA", "01001"})}, 1, low);
  const Page& page = laid->sink.pages.at(0);
  // 0.34 in inside the inset holds three lines at 7 points.
  ASSERT_EQ(page.boxes.size(), 3u);
  EXPECT_DOUBLE_EQ(page.boxes[2].font.sizePt, 7.0);
  EXPECT_EQ(page.boxes[2].text, "12 Elm St\u2026");
  EXPECT_LE(page.boxes[2].y + page.boxes[2].h, 0.5 + 0.5 - 0.08 + 1e-9);
}

TEST(LabelDefinition, FaultsAreNamed) {
  struct Fault {
    std::string from, to, message;
  };
  const Fault faults[] = {
      {"text = \"{Company}\"", "text = \"{Firm}\"", "field \"Firm\" is not among"},
      {"text = \"{Name}\"", "text = \"{Name\"", "without its \"}\""},
      {"text = \"{Name}\"", "text = \"Name\"", "at least one field"},
      {"template = \"Avery 5160\"\n", "", "missing \"template\""},
      {"min_font_size = 7", "min_font_size = 12", "min_font_size must be"},
      {"[report]", "[page]\nwidth = 8.5\n[report]", "unknown key \"page\""},
  };
  for (const Fault& f : faults) {
    std::string text = maillablText();
    ASSERT_NE(text.find(f.from), std::string::npos) << f.from;
    text.replace(text.find(f.from), f.from.size(), f.to);
    try {
      parseReportDefinition(text, "MAILLABL.toml");
      ADD_FAILURE() << "no error for " << f.to;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("MAILLABL.toml"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace dbhost::render

#include "ui/text_width.h"

#include <gtest/gtest.h>

namespace dbhost::ui {
namespace {

struct WidthCase {
  const char* text;
  int width;
};

TEST(TextWidth, CountsTerminalColumns) {
  const WidthCase cases[] = {
      {"", 0},
      {"MAIL.DB", 7},
      {"\u65e5\u672c", 4},        // two wide characters
      {"e\u0301", 1},             // e and a combining accent
      {"\u00c5ngstr\u00f6m", 8},  // precomposed Latin letters
      {"\xff", 1},                // an invalid byte
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

TEST(TextWidth, FitsWithoutCuttingACharacter) {
  EXPECT_EQ(fitWidth("Removing Temporary Tables", 8), "Removing");
  EXPECT_EQ(fitWidth("\u65e5\u672c", 3), "\u65e5");  // the second would need columns 3 and 4
  EXPECT_EQ(fitWidth("\u00e9t\u00e9", 2), "\u00e9t");
  EXPECT_EQ(fitWidth("abc", 0), "");
  EXPECT_EQ(padWidth("ab", 4), "ab  ");
  EXPECT_EQ(padWidth("12", 4, true), "  12");
  EXPECT_EQ(padWidth("\u65e5\u672c", 3), "\u65e5 ");
}

TEST(TextWidth, CutCellsEndInAMark) {
  EXPECT_EQ(fitCell("Willow Ct", 9), "Willow Ct");
  EXPECT_EQ(fitCell("4292 Willow Ct", 9), "4292 Wil\u2026");
  EXPECT_EQ(displayWidth(fitCell("4292 Willow Ct", 9)), 9);
  EXPECT_EQ(fitCell("\u65e5\u672c\u8a9e", 4), "\u65e5\u2026") << "never half a wide character";
  EXPECT_EQ(fitCell("12345", 0), "");
}

// Every control character becomes a visible mark of one column; a line
// break (CR, LF, CR LF) is the line break mark, whatever its form.
TEST(TextWidth, PrintableShowsControlsAndBadBytesAsMarks) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"Floor 3\r\n4292 Willow Ct", "Floor 3\u23ce4292 Willow Ct"},
      {"Floor 3\n4292 Willow Ct", "Floor 3\u23ce4292 Willow Ct"},
      {"Floor 3\r4292 Willow Ct", "Floor 3\u23ce4292 Willow Ct"},
      {"two\n\nbreaks\r\r\n", "two\u23ce\u23cebreaks\u23ce\u23ce"},
      {"line\u2028sep\u2029par\xc2\x85nel", "line\u23cesep\u23cepar\u23cenel"},
      {"a\x1b[2Jb", "a\u241b[2Jb"},
      {"tab\there\x7f", "tab\u2409here\u2421"},
      {"bad\xc3", "bad\ufffd"},
      {"\xc2\x9b" "31m", "\ufffd" "31m"},  // C1 control sequence introducer
      {"Z\u00fcrich \u65e5", "Z\u00fcrich \u65e5"},
  };
  for (const auto& c : cases) {
    const std::string shown = printable(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    for (unsigned char byte : shown) EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << c.text;
  }
  EXPECT_EQ(displayWidth(printable("Floor 3\r\n4292 Willow Ct")), 22) << "one column for the break";
  EXPECT_EQ(displayWidth(printable("\t\x01\x7f\xff")), 4);
}

}  // namespace
}  // namespace dbhost::ui

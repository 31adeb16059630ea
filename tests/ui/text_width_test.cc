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

TEST(TextWidth, PrintableDisarmsControlsAndBadBytes) {
  EXPECT_EQ(printable("a\x1b[2Jb"), "a?[2Jb");
  EXPECT_EQ(printable("line\nbreak\ttab\r"), "line?break?tab?");
  EXPECT_EQ(printable("bad\xc3"), "bad?");
  EXPECT_EQ(printable("\xc2\x9b" "31m"), "?31m");  // C1 control sequence introducer
  EXPECT_EQ(printable("Z\u00fcrich \u65e5"), "Z\u00fcrich \u65e5");
}

}  // namespace
}  // namespace dbhost::ui

// Cutting a line to a width with an ellipsis: the same cut as dropping one
// character at a time from the end, found in a logarithmic number of
// measurements, between grapheme clusters.
#include <gtest/gtest.h>

#include <string>

#include "render/line_cut.h"
#include "render/text_painter.h"

namespace dbhost::render {
namespace {

// The cut as it is defined: the last character dropped, then trailing
// blanks, until the rest with an ellipsis fits.
std::string cutOneByOne(const std::string& line, double width, const FontDef& font, TextMeasurer& measurer) {
  if (measurer.width(line, font) <= width + 1e-6) return line;
  std::string kept = line;
  while (!kept.empty()) {
    std::size_t cut = kept.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    if (measurer.width(kept + "\u2026", font) <= width + 1e-6) return kept + "\u2026";
  }
  return {};
}

FontDef tenPoint() {
  FontDef font;
  font.sizePt = 10;
  return font;
}

TEST(LineCut, TheSameCutAsOneCharacterAtATime) {
  const char* lines[] = {
      "Maximilian Bartholomew Featherstonehaugh",
      "Agawam, MA 01001-1234",
      "1234 Commonwealth Avenue      Apartment 17",  // blanks before the cut are dropped
      "Ann Lee",
      "Zoë Ångström-Øresund, Ñandú Straße 12",
      "W",
      "",
  };
  ApproximateMeasurer approximate;
  GridMeasurer grid;
  TextMeasurer* measurers[] = {&approximate, &grid};
  for (TextMeasurer* measurer : measurers)
    for (const char* line : lines)
      for (double width = 0; width <= 3; width += 0.05)
        EXPECT_EQ(cutWithEllipsis(line, width, tenPoint(), *measurer), cutOneByOne(line, width, tenPoint(), *measurer))
            << "\"" << line << "\" in " << width << " in";
}

TEST(LineCut, AccentsStayWithTheirLetters) {
  // "e" and a combining acute accent are one letter on the label: it is
  // kept whole or left out whole (the grid counts each code point).
  GridMeasurer grid;
  const std::string line = "Rene\u0301e Dupre\u0301";
  EXPECT_EQ(cutWithEllipsis(line, 0.65, tenPoint(), grid), "Rene\u0301\u2026");
  EXPECT_EQ(cutWithEllipsis(line, 0.55, tenPoint(), grid), "Ren\u2026");
}

}  // namespace
}  // namespace dbhost::render

#include "render/line_cut.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace dbhost::render {

namespace {

constexpr double kEpsilon = 1e-6;
constexpr char kEllipsis[] = "\u2026";

// The byte offsets at which a grapheme cluster of `text` begins, after the
// first: every place the text may be cut, in order, the end excluded. A
// text ICU cannot break is cut between code points.
std::vector<std::size_t> cutPlaces(std::string_view text) {
  std::vector<std::size_t> places;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> graphemes(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status)) graphemes->setText(utext, status);
  if (U_SUCCESS(status)) {
    for (int32_t at = graphemes->next(); at != icu::BreakIterator::DONE && static_cast<std::size_t>(at) < text.size();
         at = graphemes->next())
      places.push_back(static_cast<std::size_t>(at));
  } else {
    for (std::size_t at = 1; at < text.size(); ++at)
      if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) places.push_back(at);
  }
  utext_close(utext);
  return places;
}

// The first `length` bytes of `line`, its trailing blanks dropped, with the
// ellipsis.
std::string shortened(std::string_view line, std::size_t length) {
  std::string_view kept = line.substr(0, length);
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return std::string(kept) + kEllipsis;
}

}  // namespace

std::string cutWithEllipsis(std::string_view line, double width, const FontDef& font, TextMeasurer& measurer) {
  if (measurer.width(line, font) <= width + kEpsilon) return std::string(line);
  // The candidates are the leading parts up to each cut place, and the
  // empty one: the longest that fits, found in halving steps.
  std::vector<std::size_t> lengths{0};
  const std::vector<std::size_t> places = cutPlaces(line);
  lengths.insert(lengths.end(), places.begin(), places.end());
  const auto fits = [&](std::size_t i) { return measurer.width(shortened(line, lengths[i]), font) <= width + kEpsilon; };
  if (!fits(0)) return {};
  std::size_t low = 0, high = lengths.size();  // fits(low); nothing from high on is known to fit
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return shortened(line, lengths[low]);
}

}  // namespace dbhost::render

#include "render/line_cut.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace dbhost::render {

namespace {

constexpr double kEpsilon = 1e-6;
constexpr char kEllipsis[] = "\u2026";

// The places a text may be cut: between its grapheme clusters, asked for
// one at a time (a cut needs some log2(n) of them, not all n). A text ICU
// cannot break is cut between code points.
class CutPlaces {
 public:
  explicit CutPlaces(std::string_view text) : text_(text) {
    UErrorCode status = U_ZERO_ERROR;
    utext_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    graphemes_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) graphemes_->setText(utext_, status);
    if (U_FAILURE(status)) graphemes_.reset();
  }
  ~CutPlaces() { utext_close(utext_); }
  CutPlaces(const CutPlaces&) = delete;
  CutPlaces& operator=(const CutPlaces&) = delete;

  // The last place at or before byte `at` (< the text's size).
  std::size_t atOrBefore(std::size_t at) {
    if (graphemes_) {
      const int32_t place = graphemes_->preceding(static_cast<int32_t>(at + 1));
      return place == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(place);
    }
    while (at > 0 && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    return at;
  }

 private:
  std::string_view text_;
  UText* utext_ = nullptr;
  std::unique_ptr<icu::BreakIterator> graphemes_;
};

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
  // The candidates are the leading parts that end at a cut place before the
  // line's end, the empty one included. Whether the part up to the place at
  // or before byte b fits only turns from yes to no as b grows: the last b
  // that fits is found in halving steps, and its place is the cut.
  CutPlaces places(line);
  const auto fits = [&](std::size_t length) { return measurer.width(shortened(line, length), font) <= width + kEpsilon; };
  if (!fits(0)) return {};
  std::size_t low = 0, high = line.size();  // the place at or before low fits; none from high on
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (fits(places.atOrBefore(middle))) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return shortened(line, places.atOrBefore(low));
}

}  // namespace dbhost::render

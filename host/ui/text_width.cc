#include "ui/text_width.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace dbhost::ui {

namespace {

// Decodes the character at `pos` and advances `pos`; returns a negative
// value for an invalid byte (which is then skipped alone).
UChar32 next(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto i = static_cast<int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  pos = static_cast<size_t>(i);
  return c;
}

// A line break: LF, CR (a CR LF pair is one break), NEL, and the line and
// paragraph separators.
bool isLineBreak(UChar32 c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isControl(UChar32 c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || isLineBreak(c); }

// The visible mark of control character `c`: the line break mark, a C0
// control's or DEL's picture (U+2400 + c, U+2421), else the replacement
// character. Each takes one column.
std::string_view markOf(UChar32 c) {
  static constexpr std::string_view kPictures[] = {
      "\u2400", "\u2401", "\u2402", "\u2403", "\u2404", "\u2405", "\u2406", "\u2407",
      "\u2408", "\u2409", "\u240a", "\u240b", "\u240c", "\u240d", "\u240e", "\u240f",
      "\u2410", "\u2411", "\u2412", "\u2413", "\u2414", "\u2415", "\u2416", "\u2417",
      "\u2418", "\u2419", "\u241a", "\u241b", "\u241c", "\u241d", "\u241e", "\u241f"};
  if (isLineBreak(c)) return kLineBreakMark;
  if (c >= 0 && c < 0x20) return kPictures[c];
  if (c == 0x7F) return "\u2421";
  return kReplacementMark;
}

int charWidth(UChar32 c) {
  if (c < 0) return 1;
  if (c < 0x7F) return 1;  // printable ASCII (controls are replaced before display)
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul medial vowels and final consonants combine
  const auto eaw = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  return (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
}

}  // namespace

int displayWidth(std::string_view text) {
  int width = 0;
  size_t pos = 0;
  while (pos < text.size()) width += charWidth(next(text, pos));
  return width;
}

std::string fitWidth(std::string_view text, int columns) {
  int width = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t after = pos;
    const int w = charWidth(next(text, after));
    if (width + w > columns) break;
    width += w;
    pos = after;
  }
  return std::string(text.substr(0, pos));
}

std::string padWidth(std::string_view text, int columns, bool alignRight) {
  std::string fitted = fitWidth(text, columns);
  const int fill = columns - displayWidth(fitted);
  if (fill <= 0) return fitted;
  return alignRight ? std::string(static_cast<size_t>(fill), ' ') + fitted
                    : fitted + std::string(static_cast<size_t>(fill), ' ');
}

std::string fitCell(std::string_view text, int columns) {
  if (displayWidth(text) <= columns) return std::string(text);
  if (columns <= 0) return {};
  return fitWidth(text, columns - 1) + std::string(kCutMark);
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const UChar32 c = next(text, pos);
    if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;  // CR LF: one break
    if (c < 0 || isControl(c)) {
      out.append(c < 0 ? kReplacementMark : markOf(c));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace dbhost::ui

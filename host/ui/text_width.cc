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

bool isControl(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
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

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const UChar32 c = next(text, pos);
    if (c < 0 || isControl(c)) {
      out += '?';
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace dbhost::ui

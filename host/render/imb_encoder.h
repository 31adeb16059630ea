// The Intelligent Mail barcode (IMb, USPS-B-3200) of a tracking code and a
// routing code: its 65 bars as letters, left to right, each F (full),
// A (ascender), D (descender) or T (tracker). The encoding (the CRC, the
// codewords, the character tables) is zint's (libzint); drawing the bars is
// left to the painters (imb_geometry.h).
//
// libzint links libpng, which libdbhost keeps out of the commands that never
// print a barcode (as it keeps the painting library out, page_painter.h): it
// is loaded (dlopen, by its soname libzint.so.2.11, from Debian's
// libzint2.11) the first time an encoder is made, and never unloaded.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct zint_symbol;

namespace dbhost::render {

inline constexpr int kImbBars = 65;

class ImbEncoder {
 public:
  // Throws dbhost::Error, in words for the person printing, when libzint
  // cannot be loaded.
  ImbEncoder();
  ~ImbEncoder();
  ImbEncoder(const ImbEncoder&) = delete;
  ImbEncoder& operator=(const ImbEncoder&) = delete;

  // The 65 bar letters of `tracking` (20 digits, the second 0 to 4) and
  // `routing` (0, 5, 9 or 11 digits). Throws dbhost::Error saying what is
  // wrong with either: checked here before zint is asked, and zint's own
  // message for anything it refuses besides.
  std::string encode(std::string_view tracking, std::string_view routing);

 private:
  zint_symbol* symbol_ = nullptr;
};

// One encoding with a fresh encoder: for tests and single labels.
std::string encodeImb(std::string_view tracking, std::string_view routing);

}  // namespace dbhost::render

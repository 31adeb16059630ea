#include "io/text_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "dbhost/error.h"

namespace dbhost::io {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const std::string& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(encoding.c_str(), &status));
  if (U_FAILURE(status) || !converter) {
    throw Error("unknown encoding \"" + encoding.substr(0, 40) +
                "\": name one such as utf-8, windows-1252, iso-8859-1 or utf-16");
  }
  return converter;
}

// Appends UTF-16 units to `out` as UTF-8. A lead surrogate at the end waits
// in `pending` for its trail in the next block.
void appendUtf8(std::string& out, const UChar* p, const UChar* end, UChar& pending) {
  while (p < end) {
    UChar32 c = *p++;
    if (pending != 0) {
      c = U16_IS_TRAIL(c) ? U16_GET_SUPPLEMENTARY(pending, c) : 0xFFFD;
      pending = 0;
    } else if (U16_IS_LEAD(c)) {
      pending = static_cast<UChar>(c);
      continue;
    } else if (U16_IS_TRAIL(c)) {
      c = 0xFFFD;  // the converter's stop on bad input keeps these out
    }
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);  // c is a code point, so it fits
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }
}

}  // namespace

bool namesUtf8(const std::string& encoding) {
  const Converter converter = openConverter(encoding);
  return ucnv_getType(converter.get()) == UCNV_UTF8;
}

std::string decodeToUtf8(std::string_view data, const std::string& encoding, const std::string& source) {
  const Converter converter = openConverter(encoding);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::string out;
  out.reserve(data.size() + data.size() / 8);
  std::vector<UChar> block(size_t{1} << 16);
  const char* in = data.data();
  const char* const inEnd = in + data.size();
  UChar pending = 0;
  bool first = true;
  for (;;) {
    UChar* target = block.data();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, block.data() + block.size(), &in, inEnd, nullptr, true, &status);
    const UChar* start = block.data();
    if (first && start < target && *start == 0xFEFF) ++start;  // a byte order mark is no text
    first = false;
    appendUtf8(out, start, target, pending);
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      char bad[32];
      int8_t length = sizeof bad;
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(converter.get(), bad, &length, &ignored);
      std::string bytes;
      for (int8_t i = 0; i < length && i < 4; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", i > 0 ? " " : "", static_cast<unsigned char>(bad[i]));
        bytes += hex;
      }
      const long long line = 1 + std::count(out.begin(), out.end(), '\n');
      throw Error(source + " line " + std::to_string(line) + ": the bytes " + bytes + " are not a character in " +
                  encoding.substr(0, 40) + ": name the file's encoding with --encoding");
    }
    break;
  }
  if (pending != 0) throw Error(source + ": the file ends inside a character of " + encoding.substr(0, 40));
  return out;
}

}  // namespace dbhost::io

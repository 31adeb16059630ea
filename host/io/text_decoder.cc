#include "io/text_decoder.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <memory>
#include <vector>

#include "dbhost/error.h"
#include "io/text_excerpt.h"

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

// The text of `data` in `encoding`, or nothing when a byte is not a
// character of it or is a control character other than CR, LF and tab.
std::optional<std::string> printableIn(std::string_view data, const std::string& encoding) {
  std::string text;
  try {
    text = decodeToUtf8(data, encoding, "");
  } catch (const Error&) {
    return std::nullopt;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(p, i, length, c);
    if (c < 0 || c == 0xFFFD || c == 0x1A || (u_iscntrl(c) && c != '\r' && c != '\n' && c != '\t')) {
      return std::nullopt;
    }
  }
  return text;
}

// How unlikely a word's reading is: an accented capital after a small
// letter ("JosŽ", "LefÈvre") or a sign amid letters other than an
// apostrophe ("Ren´e").
int unlikeliness(const std::string& word) {
  const auto* p = reinterpret_cast<const uint8_t*>(word.data());
  const auto length = static_cast<int32_t>(word.size());
  int score = 0;
  UChar32 previous = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(p, i, length, c);
    if (c >= 0x80) {
      if (u_isupper(c) && u_islower(previous)) {
        score += 2;
      } else if (!u_isalpha(c) && c != 0x2019 && u_isalpha(previous) && i < length) {
        score += 1;  // a sign inside a word, other than an apostrophe
      }
    }
    previous = c;
  }
  return score;
}

// The word of `data` around the byte at `at`: up to 30 bytes either side,
// to a space, a delimiter, a quote or a line end.
std::string_view wordAround(std::string_view data, size_t at) {
  constexpr size_t kMaxReach = 30;
  const auto ends = [](char c) {
    return c == ' ' || c == ',' || c == ';' || c == '\t' || c == '"' || c == '\n' || c == '\r' || c == '\0';
  };
  at = std::min(at, data.size() - 1);
  size_t begin = at, end = at + 1;
  while (begin > 0 && at - begin < kMaxReach && !ends(data[begin - 1])) --begin;
  while (end < data.size() && end - at < kMaxReach && !ends(data[end])) ++end;
  return data.substr(begin, end - begin);
}

}  // namespace

std::string byteOrderMarkEncoding(std::string_view data) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
  if (data.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return "UTF-32LE";
  if (data.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) return "UTF-32BE";
  if (data.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
  if (data.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
  return "";
}

bool encodingAgrees(const std::string& named, const std::string& markEncoding) {
  const Converter converter = openConverter(named);
  UErrorCode status = U_ZERO_ERROR;
  const std::string canonical = ucnv_getName(converter.get(), &status);
  if (canonical == markEncoding) return true;
  if (markEncoding == "UTF-8") return ucnv_getType(converter.get()) == UCNV_UTF8;
  return canonical == markEncoding.substr(0, markEncoding.size() - 2);  // "UTF-16" for UTF-16LE
}

std::string encodingAdvice(std::string_view data, std::string_view word) {
  std::array<bool, 256> seen{};
  for (char c : data) seen[static_cast<unsigned char>(c)] = true;
  std::string high;
  for (int c = 0x80; c < 0x100; ++c) {
    if (seen[static_cast<size_t>(c)]) high += static_cast<char>(c);
  }
  struct Reading {
    const char* encoding;
    std::string text;
    int unlikeliness;
  };
  std::vector<Reading> readings;
  for (const char* encoding : {"windows-1252", "macintosh"}) {
    if (!printableIn(high, encoding)) continue;
    const auto text = printableIn(word, encoding);
    if (!text) continue;
    readings.push_back(Reading{encoding, *text, unlikeliness(*text)});
  }
  if (readings.empty()) {
    return "Name its encoding with --encoding (neither windows-1252 nor macintosh fits every byte of the file)";
  }
  std::stable_sort(readings.begin(), readings.end(),
                   [](const Reading& a, const Reading& b) { return a.unlikeliness < b.unlikeliness; });
  std::string advice = "Name its encoding: ";
  for (size_t i = 0; i < readings.size(); ++i) {
    if (i > 0) advice += ", ";
    advice += "--encoding " + std::string(readings[i].encoding) + " reads " + quotedExcerpt(readings[i].text);
  }
  return advice;
}

bool namesUtf8(const std::string& encoding) {
  const Converter converter = openConverter(encoding);
  return ucnv_getType(converter.get()) == UCNV_UTF8;
}

namespace {

// Throws when a byte of `data` is a control character (U+0080..U+009F) in
// `encoding`, one byte a character and ASCII below 0x80: such a byte is no
// letter of a list (windows-1252 has none at 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, which ICU reads so), so the file is in another encoding.
void refuseControls(std::string_view data, const std::string& encoding, const std::string& source) {
  const std::string ascii = "Name,Zip;\t\r\n\"az AZ09";
  if (decodeToUtf8(ascii, encoding, "") != ascii) return;  // not ASCII below 0x80
  std::array<bool, 256> seen{};
  for (char c : data) seen[static_cast<unsigned char>(c)] = true;
  std::array<bool, 256> control{};
  bool any = false;
  for (int b = 0x80; b < 0x100; ++b) {
    if (!seen[static_cast<size_t>(b)]) continue;
    std::string decoded;
    try {
      decoded = decodeToUtf8(std::string(1, static_cast<char>(b)), encoding, "");
    } catch (const Error&) {
      continue;  // the conversion itself says so
    }
    const auto* u = reinterpret_cast<const unsigned char*>(decoded.data());
    if (decoded.size() == 2 && u[0] == 0xC2 && u[1] < 0xA0) control[static_cast<size_t>(b)] = any = true;
  }
  if (!any) return;
  size_t at = 0;
  while (!control[static_cast<unsigned char>(data[at])]) ++at;
  long long line = 1;
  for (size_t i = 0; i < at; ++i) line += data[i] == '\n' || (data[i] == '\r' && data[i + 1] != '\n');
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(data[at]));
  throw Error(source + " line " + std::to_string(line) + ": the byte " + byte + " is a control character in " +
              encoding.substr(0, 40) + ", no letter: the file is in another encoding. " +
              encodingAdvice(data, wordAround(data, at)));
}

}  // namespace

std::string decodeToUtf8(std::string_view data, const std::string& encoding, const std::string& source) {
  const Converter converter = openConverter(encoding);
  if (!source.empty() && ucnv_getMaxCharSize(converter.get()) == 1) refuseControls(data, encoding, source);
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
      // Lines end in LF, CRLF or a CR alone, as the reader has them.
      long long line = 1;
      for (size_t i = 0; i < out.size(); ++i) {
        line += out[i] == '\n' || (out[i] == '\r' && (i + 1 == out.size() || out[i + 1] != '\n'));
      }
      std::string advice = "name the file's encoding with --encoding";
      // (Not for a trial of printableIn, nor for UTF-16 and UTF-32, whose bytes no 8-bit encoding reads.)
      if (!source.empty() && ucnv_getMinCharSize(converter.get()) == 1) {
        const auto at = static_cast<size_t>(in - data.data()) - static_cast<size_t>(std::max<int8_t>(length, 1));
        advice = encodingAdvice(data, wordAround(data, at));
      }
      throw Error(source + " line " + std::to_string(line) + ": the bytes " + bytes + " are not a character in " +
                  encoding.substr(0, 40) + ". " + advice);
    }
    break;
  }
  if (pending != 0) throw Error(source + ": the file ends inside a character of " + encoding.substr(0, 40));
  return out;
}

}  // namespace dbhost::io

// libFuzzer target: format specifications. The input is a value kind (first
// byte), then the format specification and the value's text separated by a NUL.
// The format is checked and, when known, a value of that kind is
// formatted by it under the US and a German regional setting. Errors are
// dbhost::Error; anything else escaping, or a crash or sanitizer report, is a
// finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dbhost/error.h"
#include "dbhost/value.h"
#include "format/value_format.h"

namespace {

// A value of kind `kind` made from the bytes of `text`.
dbhost::Value valueOf(uint8_t kind, std::string_view text) {
  std::int64_t bits = 0;
  if (!text.empty()) std::memcpy(&bits, text.data(), std::min(text.size(), sizeof bits));
  switch (kind % 7) {
    case 0: return std::monostate{};
    case 1: return std::string(text);
    case 2: {
      double number = 0;
      std::memcpy(&number, &bits, sizeof number);
      return number;  // any bit pattern: NaN, infinities, subnormals
    }
    case 3: return dbhost::Money{bits};
    case 4: return bits;
    case 5: return dbhost::Date{static_cast<std::int32_t>(bits)};
    default: return (bits & 1) != 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = rest.find('\0');
  const std::string_view spec = rest.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  try {
    dbhost::format::checkSpec(spec);
  } catch (const dbhost::Error&) {
    return 0;
  }
  const dbhost::Value value = valueOf(data[0], text);
  for (const char* locale : {"en_US", "de_DE"}) {
    try {
      const auto settings = dbhost::format::RegionalSettings::forLocale(locale);
      (void)dbhost::format::formatValue(spec, value, settings);
    } catch (const dbhost::Error&) {
    }
  }
  return 0;
}

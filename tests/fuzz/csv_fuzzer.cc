// libFuzzer target: the CSV reader over arbitrary bytes, every record read
// and every field touched. Errors are dbhost::Error; anything else escaping,
// or a crash or sanitizer report, is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbhost/error.h"
#include "io/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    dbhost::io::CsvReader reader(text, "fuzz.csv");
    const size_t fields = reader.header().size();
    size_t bytes = 0;
    while (reader.next()) {
      // A record the reader accepts has exactly the header's field count.
      if (reader.fieldCount() != fields) __builtin_trap();
      for (size_t i = 0; i < fields; ++i) {
        const auto field = reader.field(i);
        if (reader.fieldChars(i) < 0 || static_cast<size_t>(reader.fieldChars(i)) > field.size()) __builtin_trap();
        bytes += field.size();
      }
    }
    if (bytes > size) __builtin_trap();  // fields are never longer than the input
  } catch (const dbhost::Error&) {
  }
  return 0;
}

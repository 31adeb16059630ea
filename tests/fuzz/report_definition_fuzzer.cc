// libFuzzer target: the report definition loader over arbitrary text (TOML
// parsing, then the checks of every reference and expression). Errors are
// dbhost::Error; anything else escaping, or a crash or sanitizer report, is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbhost/error.h"
#include "render/report_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto definition = dbhost::render::parseReportDefinition(text, "fuzz.toml");
    (void)definition;
  } catch (const dbhost::Error&) {
  }
  return 0;
}

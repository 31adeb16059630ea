// ZIP codes put back into their written form, and texts left alone.
#include "io/zip_code.h"

#include <gtest/gtest.h>

#include <string>

namespace dbhost::io {
namespace {

TEST(ZipCode, MendsWhatSpreadsheetsDoAndKeepsTheRest) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2134", "02134"},        {"501", "00501"},         {" 02134", "02134"},
      {"97301 ", "97301"},      {"   ", ""},              {"021341234", "02134-1234"},
      {"02134 1234", "02134-1234"}, {"21341234", "02134-1234"}, {"5011234", "00501-1234"},
      // Already written forms and texts that are no ZIP stay as they are.
      {"02134", "02134"},       {"02134-1234", "02134-1234"}, {"", ""},
      {"ABCDE", "ABCDE"},       {"12", "12"},             {"1234567890", "1234567890"},
      {"0213-41234", "0213-41234"}, {"2134 5", "2134 5"},  {"K1A 0B1", "K1A 0B1"},
  };
  for (const auto& c : cases) {
    std::string out = "junk";
    const bool changed = normalizeZip(c.in, out);
    EXPECT_EQ(out, c.out) << '"' << c.in << '"';
    EXPECT_EQ(changed, std::string(c.in) != c.out) << '"' << c.in << '"';
  }
}

}  // namespace
}  // namespace dbhost::io

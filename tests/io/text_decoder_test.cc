// Files in other encodings read as UTF-8, and the errors for what cannot be.
#include "io/text_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "dbhost/error.h"

namespace dbhost::io {
namespace {

TEST(TextDecoder, ConvertsNamedEncodingsToUtf8) {
  const struct {
    const char* encoding;
    std::string in;
    std::string out;
  } cases[] = {
      // é and the right single quote, which Latin-1 does not have.
      {"windows-1252", "Jos\xE9 O\x92" "Brien\r\n", "Jos\xC3\xA9 O\xE2\x80\x99" "Brien\r\n"},
      {"cp1252", "\xE9", "\xC3\xA9"},
      {"iso-8859-1", "K\xF6ln\n", "K\xC3\xB6ln\n"},
      {"latin1", "\xE9", "\xC3\xA9"},
      // UTF-16 in either byte order, told by the byte order mark, which is dropped.
      {"utf-16", std::string("\xFF\xFE" "Z\0" "\xEB\0" "\n\0", 8), "Z\xC3\xAB\n"},
      {"UTF-16", std::string("\xFE\xFF" "\0Z" "\xD8\x3D\xDE\x00", 8), "Z\xF0\x9F\x98\x80"},
      {"utf-16le", std::string("a\0", 2), "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeToUtf8(c.in, c.encoding, "x.csv"), c.out) << c.encoding;
  }
  // A text longer than one conversion block comes out whole.
  const std::string big(200000, '\xE9');
  std::string expected;
  for (size_t i = 0; i < big.size(); ++i) expected += "\xC3\xA9";
  EXPECT_EQ(decodeToUtf8(big, "windows-1252", "x.csv"), expected);
}

TEST(TextDecoder, TellsUtf8FromOtherNames) {
  EXPECT_TRUE(namesUtf8("UTF-8"));
  EXPECT_TRUE(namesUtf8("utf8"));
  EXPECT_FALSE(namesUtf8("windows-1252"));
}

TEST(TextDecoder, ErrorsNameTheEncodingLineAndBytes) {
  const struct {
    const char* encoding;
    std::string in;
    std::vector<std::string> fragments;
  } cases[] = {
      {"klingon", "a", {"unknown encoding \"klingon\"", "windows-1252"}},
      {"us-ascii", "Name\nok\nJos\xE9\n", {"x.csv line 3", "0xE9", "us-ascii"}},
      {"utf-16le", std::string("a\0\n\0\0\xDC", 6), {"x.csv line 2", "utf-16le"}},  // a lone trail surrogate
  };
  for (const auto& c : cases) {
    try {
      decodeToUtf8(c.in, c.encoding, "x.csv");
      ADD_FAILURE() << "no error for " << c.encoding;
    } catch (const Error& e) {
      for (const auto& fragment : c.fragments) EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(namesUtf8("no-such-charset"), Error);
}

}  // namespace
}  // namespace dbhost::io

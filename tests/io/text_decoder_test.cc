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

TEST(TextDecoder, AByteOrderMarkNamesTheEncoding) {
  EXPECT_EQ(byteOrderMarkEncoding("\xEF\xBB\xBFName"), "UTF-8");
  EXPECT_EQ(byteOrderMarkEncoding(std::string("\xFF\xFEN\0", 4)), "UTF-16LE");
  EXPECT_EQ(byteOrderMarkEncoding(std::string("\xFE\xFF\0N", 4)), "UTF-16BE");
  EXPECT_EQ(byteOrderMarkEncoding(std::string("\xFF\xFE\0\0N\0\0\0", 8)), "UTF-32LE");
  EXPECT_EQ(byteOrderMarkEncoding(std::string("\0\0\xFE\xFF\0\0\0N", 8)), "UTF-32BE");
  EXPECT_EQ(byteOrderMarkEncoding("Name,Zip"), "");
  EXPECT_EQ(byteOrderMarkEncoding("\xFF"), "");
  // A UTF-32 text decodes, its mark dropped.
  EXPECT_EQ(decodeToUtf8(std::string("\xFF\xFE\0\0Z\0\0\0\xEB\0\0\0", 12), "UTF-32LE", "x.csv"), "Z\xC3\xAB");
  EXPECT_EQ(decodeToUtf8(std::string("\xFE\xFF\0Z", 4), "UTF-16BE", "x.csv"), "Z");
  EXPECT_TRUE(encodingAgrees("utf-16", "UTF-16LE"));
  EXPECT_TRUE(encodingAgrees("UTF-16LE", "UTF-16LE"));
  EXPECT_TRUE(encodingAgrees("utf8", "UTF-8"));
  EXPECT_TRUE(encodingAgrees("utf-32", "UTF-32BE"));
  EXPECT_FALSE(encodingAgrees("utf-16be", "UTF-16LE"));
  EXPECT_FALSE(encodingAgrees("windows-1252", "UTF-16LE"));
  EXPECT_FALSE(encodingAgrees("windows-1252", "UTF-8"));
}

TEST(TextDecoder, AdviceNamesTheEncodingsThatFitWithTheirReading) {
  // "José" from a Mac: Mac Roman reads it right, windows-1252 as "JosŽ".
  EXPECT_EQ(encodingAdvice("Name\rJos\x8E Ortega\r", "Jos\x8E"),
            "Name its encoding: --encoding macintosh reads \"Jos\xC3\xA9\", --encoding windows-1252 reads "
            "\"Jos\xC5\xBD\"");
  // "Lefèvre" from Windows: Mac Roman would make it "LefËvre".
  EXPECT_EQ(encodingAdvice("Name\nLef\xE8vre\n", "Lef\xE8vre"),
            "Name its encoding: --encoding windows-1252 reads \"Lef\xC3\xA8vre\", --encoding macintosh reads "
            "\"Lef\xC3\x8Bvre\"");
  // A byte windows-1252 lacks (0x8D) anywhere in the file leaves it out.
  EXPECT_EQ(encodingAdvice("Name\nLef\xE8vre\nFran\x8Dois\n", "Lef\xE8vre"),
            "Name its encoding: --encoding macintosh reads \"Lef\xC3\x8Bvre\"");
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
      // Lines counted as the reader counts them; the encodings that fit named with their readings.
      // A byte that is a control character there is no letter: the file is in another encoding.
      {"windows-1252", "Name\nFran\xE7ois\nLef\x8Fvre\n", {"x.csv line 3", "the byte 0x8F is a control character in windows-1252",
                                                         "--encoding macintosh reads \"Lef\xC3\xA8vre\""}},
      {"iso-8859-1", "Name\nO\x92" "Brien\n", {"x.csv line 2", "0x92", "--encoding windows-1252 reads \"O\xE2\x80\x99" "Brien\""}},
      {"us-ascii", "Name\rok\r\nRen\xE9\x65\r", {"x.csv line 3", "0xE9", "not a character in us-ascii",
                                                 "--encoding windows-1252 reads \"Ren\xC3\xA9\x65\""}},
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

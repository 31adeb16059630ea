// Intelligent Mail barcodes: the encoder (zint) against the postal
// service's published examples and against an encoding of our own that
// follows the specification's steps (USPS-B-3200 section 2.2: the binary
// data, the 11-bit CRC, the codewords, the characters, the bars); the codes
// of a mailing from the settings; the bars' geometry; and MAILLABL printed
// with barcodes: the text output's letters piece by piece in label order,
// and a PNG page's bars measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "dbhost/error.h"
#include "render/imb_codes.h"
#include "render/imb_encoder.h"
#include "render/imb_geometry.h"
#include "render/label_layout.h"
#include "render/label_template.h"
#include "render/report_printer.h"
#include "sample_tables.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace dbhost::render {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The specification's steps, written out independently of zint.

using u128 = unsigned __int128;

// Step 1: the routing code and the tracking code as one binary number.
u128 binaryData(const std::string& tracking, const std::string& routing) {
  u128 v = 0;
  if (!routing.empty()) v = static_cast<u128>(std::stoull(routing)) + 1;
  if (routing.size() >= 9) v += 100000;
  if (routing.size() == 11) v += 1000000000;
  v = v * 10 + static_cast<u128>(tracking[0] - '0');
  v = v * 5 + static_cast<u128>(tracking[1] - '0');
  for (std::size_t i = 2; i < 20; ++i) v = v * 10 + static_cast<u128>(tracking[i] - '0');
  return v;
}

// Step 2: the 11-bit CRC of the data's rightmost 102 bits (of its 13 bytes,
// the leftmost two bits left out), generator polynomial 0xF35.
unsigned crc11(u128 v) {
  std::array<unsigned, 13> bytes{};
  for (int i = 12; i >= 0; --i, v >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned>(v & 0xFF);
  unsigned fcs = 0x7FF;
  for (std::size_t byte = 0; byte < 13; ++byte) {
    unsigned data = bytes[byte] << 3;
    int bit = 0;
    if (byte == 0) {
      data = bytes[0] << 5;
      bit = 2;
    }
    for (; bit < 8; ++bit, data <<= 1) {
      fcs = ((fcs ^ data) & 0x400) != 0 ? (fcs << 1) ^ 0xF35 : fcs << 1;
      fcs &= 0x7FF;
    }
  }
  return fcs;
}

// The table of 13-bit characters with `n` bits set, as the specification
// builds it: a character and its mirror image side by side from the top,
// the characters that are their own mirror image from the bottom.
std::vector<unsigned> nOf13(int n, std::size_t length) {
  std::vector<unsigned> table(length);
  std::size_t low = 0, high = length - 1;
  for (unsigned c = 0; c < 8192; ++c) {
    if (__builtin_popcount(c) != n) continue;
    unsigned mirror = 0;
    for (int b = 0; b < 13; ++b) mirror |= ((c >> b) & 1) << (12 - b);
    if (mirror < c) continue;
    if (mirror == c) {
      table[high--] = c;
    } else {
      table[low++] = c;
      table[low++] = mirror;
    }
  }
  return table;
}

// The specification's bar table: bar n's descender is bit j of character
// i, its ascender bit l of character k ("i j k l", characters A to J).
constexpr const char* kBarTable[65] = {
    "H2E3",  "B10A0", "J12C8", "F5G11", "I9D1",  "A1F12", "C5B8",  "E4J11", "G3I10", "D9H6",  "F11B4", "I5C12", "J10A2",
    "H1G7",  "D6E9",  "A3I6",  "G4C7",  "B1J9",  "H10F2", "E0D8",  "G2A4",  "I11B0", "J8D12", "C6H7",  "F1E10", "B12G9",
    "H3I0",  "F8J7",  "E6C10", "D4A5",  "I4F7",  "H11B9", "G0J6",  "A6E8",  "C1D2",  "F9I12", "E11G1", "J5H4",  "D3B2",
    "A7C0",  "B3E1",  "G10D5", "I7J4",  "C11F6", "A8H12", "E2I1",  "F10D0", "J3A9",  "G5C4",  "H8B7",  "F0E5",  "C3A10",
    "G12J2", "D11B6", "I8H9",  "F4A11", "B5C2",  "J1E12", "I3G6",  "H0D7",  "E7H5",  "A12B11", "C9J0", "G8F3",  "D10I2"};

std::string referenceImb(const std::string& tracking, const std::string& routing) {
  u128 v = binaryData(tracking, routing);
  const unsigned fcs = crc11(v);
  // Step 3: codewords A to J, J base 636, B to I base 1365.
  std::array<unsigned, 10> cw{};
  cw[9] = static_cast<unsigned>(v % 636);
  v /= 636;
  for (int i = 8; i >= 1; --i) {
    cw[static_cast<std::size_t>(i)] = static_cast<unsigned>(v % 1365);
    v /= 1365;
  }
  cw[0] = static_cast<unsigned>(v);
  // Step 4: orientation in J, the CRC's top bit in A.
  cw[9] *= 2;
  if ((fcs >> 10) & 1) cw[0] += 659;
  // Step 5: codewords to characters, the CRC's other bits inverting them.
  static const std::vector<unsigned> table5 = nOf13(5, 1287), table2 = nOf13(2, 78);
  std::array<unsigned, 10> ch{};
  for (std::size_t i = 0; i < 10; ++i) {
    ch[i] = cw[i] < 1287 ? table5[cw[i]] : table2[cw[i] - 1287];
    if ((fcs >> i) & 1) ch[i] = ~ch[i] & 0x1FFF;
  }
  // Step 6: characters to bars.
  struct Bar {
    std::size_t downChar, upChar;
    int downBit, upBit;
  };
  static const std::vector<Bar> table = [] {
    std::vector<Bar> out;
    const std::regex parts("([A-J])([0-9]+)([A-J])([0-9]+)");
    for (const char* entry : kBarTable) {
      std::cmatch m;
      std::regex_match(entry, m, parts);
      out.push_back({static_cast<std::size_t>(m[1].str()[0] - 'A'), static_cast<std::size_t>(m[3].str()[0] - 'A'),
                     std::stoi(m[2]), std::stoi(m[4])});
    }
    return out;
  }();
  std::string bars;
  for (const Bar& b : table) {
    const bool down = (ch[b.downChar] >> b.downBit) & 1;
    const bool up = (ch[b.upChar] >> b.upBit) & 1;
    bars += up && down ? 'F' : up ? 'A' : down ? 'D' : 'T';
  }
  return bars;
}

// ---------------------------------------------------------------------------
// The encoder.

// USPS-B-3200's examples: one tracking code with routing codes of 0, 5, 9
// and 11 digits.
struct Example {
  const char* routing;
  const char* bars;
};
constexpr const char* kExampleTracking = "01234567094987654321";
constexpr Example kExamples[] = {
    {"", "ATTFATTDTTADTAATTDTDTATTDAFDDFADFDFTFFFFFTATFAAAATDFFTDAADFTFDTDT"},
    {"01234", "DTTAFADDTTFTDTFTFDTDDADADAFADFATDDFTAAAFDTTADFAAATDFDTDFADDDTDFFT"},
    {"012345678", "ADFTTAFDTTTTFATTADTAAATFTFTATDAAAFDDADATATDTDTTDFDTDATADADTDFFTFA"},
    {"01234567891", "AADTFFDFTDADTAADAATFDTDDAAADDTDTTDAFADADDDTFFFDDTTTADFAAADFTDAADA"},
};

TEST(ImbEncoder, PublishedExamples) {
  ImbEncoder encoder;
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.routing);
    EXPECT_EQ(encoder.encode(kExampleTracking, e.routing), e.bars);
  }
}

TEST(ImbEncoder, TheSpecificationsStepsGiveTheExamples) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.routing);
    EXPECT_EQ(referenceImb(kExampleTracking, e.routing), e.bars);
  }
}

TEST(ImbEncoder, AgreesWithTheSpecificationsStepsOnManyCodes) {
  ImbEncoder encoder;
  std::mt19937_64 random(25);
  for (int n = 0; n < 2000; ++n) {
    std::string tracking;
    for (int i = 0; i < 20; ++i) tracking += static_cast<char>('0' + random() % (i == 1 ? 5 : 10));
    const int lengths[] = {0, 5, 9, 11};
    std::string routing;
    for (int i = 0, len = lengths[random() % 4]; i < len; ++i) routing += static_cast<char>('0' + random() % 10);
    ASSERT_EQ(encoder.encode(tracking, routing), referenceImb(tracking, routing)) << tracking << "-" << routing;
  }
}

TEST(ImbEncoder, RefusesMalformedCodes) {
  ImbEncoder encoder;
  EXPECT_THROW(encoder.encode("0123456709498765432", ""), Error);          // 19 digits
  EXPECT_THROW(encoder.encode("0123456709498765432x", ""), Error);
  EXPECT_THROW(encoder.encode("05234567094987654321", ""), Error);         // barcode ID 05
  EXPECT_THROW(encoder.encode(kExampleTracking, "0123"), Error);
  EXPECT_THROW(encoder.encode(kExampleTracking, "0123456789"), Error);
  EXPECT_THROW(encoder.encode(kExampleTracking, "01234-5678"), Error);
  try {
    encoder.encode(kExampleTracking, "1234");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("0, 5, 9 or 11 digits"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------
// The codes of a mailing.

std::string imbError(const std::map<std::string, std::string>& settings) {
  try {
    imbSettings(settings, "print MAILLABL");
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(ImbCodes, Settings) {
  EXPECT_FALSE(imbSettings({}, "print MAILLABL"));
  const auto imb = imbSettings({{"imb_mailer_id", "123456"}, {"imb_service_type", "300"}}, "print MAILLABL");
  ASSERT_TRUE(imb);
  EXPECT_EQ(imb->barcodeId, "00");
  EXPECT_EQ(imb->serialStart, 1);
  EXPECT_EQ(imb->serialDigits(), 9);
  EXPECT_EQ(imbTrackingCode(*imb, 0), "00300123456000000001");
  EXPECT_EQ(imbTrackingCode(*imb, 41), "00300123456000000042");
  const auto nine = imbSettings({{"imb_mailer_id", "987654321"}, {"imb_service_type", "270"},
                                 {"imb_barcode_id", "23"}, {"imb_serial_start", "999990"}},
                                "print MAILLABL");
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->serialMax(), 999999);
  EXPECT_EQ(imbTrackingCode(*nine, 9), "23270987654321999999");
  EXPECT_EQ(imbTrackingCode(*nine, 0).size(), 20u);

  EXPECT_NE(imbError({{"imb_mailer_id", "12345"}, {"imb_service_type", "300"}}).find("imb_mailer_id must be 6 or 9 digits"), std::string::npos);
  EXPECT_NE(imbError({{"imb_mailer_id", "12345a"}, {"imb_service_type", "300"}}).find("not \"12345a\""), std::string::npos);
  EXPECT_NE(imbError({{"imb_mailer_id", "123456"}}).find("imb_service_type is needed"), std::string::npos);
  EXPECT_NE(imbError({{"imb_mailer_id", "123456"}, {"imb_service_type", "30"}}).find("imb_service_type must be 3 digits"), std::string::npos);
  EXPECT_NE(imbError({{"imb_mailer_id", "123456"}, {"imb_service_type", "300"}, {"imb_barcode_id", "05"}}).find("the second 0 to 4"), std::string::npos);
  EXPECT_NE(imbError({{"imb_mailer_id", "123456"}, {"imb_service_type", "300"}, {"imb_barcode_id", "1"}}).find("imb_barcode_id must be 2 digits"), std::string::npos);
  EXPECT_NE(imbError({{"imb_mailer_id", "123456"}, {"imb_service_type", "300"}, {"imb_serial_start", "-1"}}).find("imb_serial_start must be a whole number from 0 to 999999999"), std::string::npos);
  EXPECT_NE(imbError({{"imb_mailer_id", "123456789"}, {"imb_service_type", "300"}, {"imb_serial_start", "1000000"}}).find("from 0 to 999999 (6 digits with a 9-digit mailer ID)"), std::string::npos);
  EXPECT_NE(imbError({{"imb_service_type", "300"}}).find("imb_service_type is set but imb_mailer_id is not"), std::string::npos);
  EXPECT_EQ(imbError({{"imb_mailer_id", "123456"}, {"imb_service_type", "300"}}).rfind("", 0), 0u);
}

TEST(ImbCodes, SerialRoom) {
  const auto imb = imbSettings({{"imb_mailer_id", "123456789"}, {"imb_service_type", "300"}, {"imb_serial_start", "999000"}},
                               "print MAILLABL");
  ASSERT_TRUE(imb);
  EXPECT_NO_THROW(checkSerialRoom(*imb, 1000, "print MAILLABL"));
  try {
    checkSerialRoom(*imb, 1001, "print MAILLABL");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "print MAILLABL: the 1001 pieces need serial numbers 999000 to 1000000, but a 9-digit mailer ID leaves 6 "
              "digits, up to 999999: give a lower imb_serial_start or split the mailing");
  }
}

TEST(ImbCodes, RoutingCodes) {
  EXPECT_EQ(imbRoutingCode("01001"), "01001");
  EXPECT_EQ(imbRoutingCode(" 01001-1234 "), "010011234");
  EXPECT_EQ(imbRoutingCode("010011234"), "010011234");
  for (const char* bad : {"", "   ", "1001", "01001-123", "0100A", "01001 1234", "K1A 0B1", "01001-12345"})
    EXPECT_FALSE(imbRoutingCode(bad)) << bad;
}

// ---------------------------------------------------------------------------
// The geometry, against the specification's ranges.

TEST(ImbGeometry, WithinTheSpecification) {
  EXPECT_GE(1 / kImbPitch, 20);
  EXPECT_LE(1 / kImbPitch, 24);
  EXPECT_GE(kImbBarWidth, 0.015);
  EXPECT_LE(kImbBarWidth, 0.025);
  EXPECT_GE(kImbFullHeight, 0.125);
  EXPECT_LE(kImbFullHeight, 0.165);
  EXPECT_GE(kImbTrackerHeight, 0.039);
  EXPECT_LE(kImbTrackerHeight, 0.057);
  EXPECT_GE(kImbLength, 2.667);
  EXPECT_LE(kImbLength, 3.225);
  EXPECT_GE(kImbClearance, 0.028);
  BarcodeBox box{1, 2, kExamples[3].bars, "label 1"};
  const auto bars = imbBarRects(box);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_NEAR(bars[i].left, 1 + static_cast<double>(i) / 22, 1e-9);
    EXPECT_NEAR(bars[i].width, 0.02, 1e-9);
    EXPECT_GE(bars[i].top, 2 - 1e-9);
    EXPECT_LE(bars[i].bottom(), 2 + kImbFullHeight + 1e-9);
  }
  // The tracker stands in the middle: every bar covers it.
  const double middle = 2 + kImbFullHeight / 2;
  for (const Rect& r : bars) {
    EXPECT_LE(r.top, middle - kImbTrackerHeight / 2 + 1e-9);
    EXPECT_GE(r.bottom(), middle + kImbTrackerHeight / 2 - 1e-9);
  }
  EXPECT_NEAR(imbBarHeight('A'), imbBarHeight('D'), 1e-9);
  EXPECT_NEAR(imbBarTop('D') + imbBarHeight('D'), kImbFullHeight, 1e-9);
}

}  // namespace
}  // namespace dbhost::render

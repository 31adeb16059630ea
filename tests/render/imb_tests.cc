// Intelligent Mail barcodes: the encoder (zint) against the postal
// service's published examples and against an encoding of our own that
// follows the barcode standard's steps (USPS-B-3200 section 2.2: the binary
// data, the 11-bit CRC, the codewords, the characters, the bars); the codes
// of a mailing from the settings; the bars' geometry; and MAILLABL printed
// with barcodes: the text output's letters piece by piece in label order,
// and a PNG page's bars measured.
#include <cairo.h>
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
#include "render/report_definition.h"
#include "render/report_printer.h"
#include "sample_tables.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace dbhost::render {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The barcode standard's steps, written out independently of zint.

using u128 = unsigned __int128;

// Step 1: the routing code and the tracking code as one binary number.
u128 binaryData(const std::string& tracking, const std::string& routing) {
  u128 v = 0;
  // Adding 1 keeps an absent routing code (0) apart from "00000" (1). The two offsets below stack
  // each length's range after the shorter ones: 5 digits give 1 to 100000, 9 digits start at
  // 100001 and 11 digits at 1000100001. "01234" becomes 1235, and "012345678" becomes 12445679.
  if (!routing.empty()) v = static_cast<u128>(std::stoull(routing)) + 1;
  if (routing.size() >= 9) v += 100000;
  if (routing.size() == 11) v += 1000000000;
  v = v * 10 + static_cast<u128>(tracking[0] - '0');
  // The second tracking digit counts in base 5, so it must be 0 to 4. With a larger digit two
  // codes would share a number: "05" and "10" would both give 5 here.
  v = v * 5 + static_cast<u128>(tracking[1] - '0');
  // The remaining 18 digits are appended in plain decimal. With no routing code, the tracking code
  // 01234567094987654321 ends up as the number 1234567094987654321. The largest possible result
  // stays just under 2 to the power 102, which is why a 128-bit type is needed and 13 bytes are
  // enough for the CRC.
  for (std::size_t i = 2; i < 20; ++i) v = v * 10 + static_cast<u128>(tracking[i] - '0');
  return v;
}

// Step 2: the 11-bit CRC of the data's rightmost 102 bits (of its 13 bytes,
// the leftmost two bits left out), generator polynomial 0xF35.
unsigned crc11(u128 v) {
  std::array<unsigned, 13> bytes{};
  // Filled from the last byte to the first, so bytes[0] holds the most significant bits. The
  // shifting consumes v, which is this function's own copy.
  for (int i = 12; i >= 0; --i, v >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned>(v & 0xFF);
  // The register starts with all 11 bits set, so leading zero bits in the data still affect the
  // result.
  unsigned fcs = 0x7FF;
  for (std::size_t byte = 0; byte < 13; ++byte) {
    // Shifting by 3 brings the byte's top bit (bit 7) to bit 10, where the 0x400 test below
    // compares it with the register's top bit.
    unsigned data = bytes[byte] << 3;
    int bit = 0;
    if (byte == 0) {
      // The first byte is shifted two places further and gives 6 bits in place of 8, so its two
      // leading bits are skipped: 6 + 12 * 8 = 102 bits in all.
      data = bytes[0] << 5;
      bit = 2;
    }
    for (; bit < 8; ++bit, data <<= 1) {
      // One step of long division: when the register's top bit and the data bit differ, the
      // generator is subtracted by XOR after the shift. The mask on the next line drops the bit
      // shifted out at position 11.
      fcs = ((fcs ^ data) & 0x400) != 0 ? (fcs << 1) ^ 0xF35 : fcs << 1;
      fcs &= 0x7FF;
    }
  }
  return fcs;
}

// The table of 13-bit characters with `n` bits set, as the barcode standard
// builds it: a character and its mirror image side by side from the top,
// the characters that are their own mirror image from the bottom.
std::vector<unsigned> nOf13(int n, std::size_t length) {
  // `length` must equal the number of 13-bit values with `n` bits set, 1287 for n = 5 and 78 for n
  // = 2. Then the two ends meet exactly; a smaller value would write outside the vector and a
  // larger one would leave zero entries in the middle.
  std::vector<unsigned> table(length);
  std::size_t low = 0, high = length - 1;
  for (unsigned c = 0; c < 8192; ++c) {
    if (__builtin_popcount(c) != n) continue;
    unsigned mirror = 0;
    // Bit b moves to bit 12 - b. For n = 2 the first character is 3 (the two lowest bits) and its
    // mirror is 6144 (the two highest), so the table begins 3, 6144.
    for (int b = 0; b < 13; ++b) mirror |= ((c >> b) & 1) << (12 - b);
    // A mirror smaller than c was met earlier in the loop, and c was stored with it then. Without
    // this test each such pair would be entered twice.
    if (mirror < c) continue;
    if (mirror == c) {
      // Characters that are their own mirror go in from the end, so the smallest of them is the
      // last entry. There are 15 of these for n = 5 and 6 for n = 2.
      table[high--] = c;
    } else {
      table[low++] = c;
      table[low++] = mirror;
    }
  }
  return table;
}

// The barcode standard's bar table: bar n's descender is bit j of character
// i, its ascender bit l of character k ("i j k l", characters A to J).
constexpr const char* kBarTable[65] = {
    "H2E3",  "B10A0", "J12C8", "F5G11", "I9D1",  "A1F12", "C5B8",  "E4J11", "G3I10", "D9H6",  "F11B4", "I5C12", "J10A2",
    "H1G7",  "D6E9",  "A3I6",  "G4C7",  "B1J9",  "H10F2", "E0D8",  "G2A4",  "I11B0", "J8D12", "C6H7",  "F1E10", "B12G9",
    "H3I0",  "F8J7",  "E6C10", "D4A5",  "I4F7",  "H11B9", "G0J6",  "A6E8",  "C1D2",  "F9I12", "E11G1", "J5H4",  "D3B2",
    "A7C0",  "B3E1",  "G10D5", "I7J4",  "C11F6", "A8H12", "E2I1",  "F10D0", "J3A9",  "G5C4",  "H8B7",  "F0E5",  "C3A10",
    "G12J2", "D11B6", "I8H9",  "F4A11", "B5C2",  "J1E12", "I3G6",  "H0D7",  "E7H5",  "A12B11", "C9J0", "G8F3",  "D10I2"};

// Runs the steps above in order and returns 65 letters, one per bar from left to right: F full, A
// ascender, D descender, T tracker. Nothing is validated here: the caller must pass 20 digits with
// the second 0 to 4, and a routing code of 0, 5, 9 or 11 digits.
std::string referenceImb(const std::string& tracking, const std::string& routing) {
  u128 v = binaryData(tracking, routing);
  // The CRC is taken from the whole number, before the divisions below reduce v to codeword A.
  const unsigned fcs = crc11(v);
  // Step 3: codewords A to J, J base 636, B to I base 1365.
  std::array<unsigned, 10> cw{};
  // Codewords are split off from the right by remainder and division, so J comes first and A is
  // what remains after nine divisions. For the largest input A is 658.
  cw[9] = static_cast<unsigned>(v % 636);
  v /= 636;
  for (int i = 8; i >= 1; --i) {
    cw[static_cast<std::size_t>(i)] = static_cast<unsigned>(v % 1365);
    v /= 1365;
  }
  cw[0] = static_cast<unsigned>(v);
  // Step 4: orientation in J, the CRC's top bit in A.
  cw[9] *= 2;
  // A is at most 658 before this, so adding 659 gives a separate range, 659 to 1317, and the CRC
  // bit can be read back from the codeword. The doubled J is even and at most 1270.
  if ((fcs >> 10) & 1) cw[0] += 659;
  // Step 5: codewords to characters, the CRC's other bits inverting them.
  static const std::vector<unsigned> table5 = nOf13(5, 1287), table2 = nOf13(2, 78);
  std::array<unsigned, 10> ch{};
  for (std::size_t i = 0; i < 10; ++i) {
    // Codewords from 1287 upward continue in the second table: 1287 takes its entry 0 and 1364 its
    // entry 77.
    ch[i] = cw[i] < 1287 ? table5[cw[i]] : table2[cw[i] - 1287];
    // CRC bit 0 belongs to character A and bit 9 to J. The mask keeps the inverted value to 13
    // bits, so an inverted character has 8 or 11 bits set in place of 5 or 2.
    if ((fcs >> i) & 1) ch[i] = ~ch[i] & 0x1FFF;
  }
  // Step 6: characters to bars.
  struct Bar {
    // Indexes into the ten characters, 0 for A to 9 for J, with a bit number from 0 to 12 for each
    // half of the bar.
    std::size_t downChar, upChar;
    int downBit, upBit;
  };
  // Parsed once from the text table. "H2E3" becomes downChar 7, upChar 4, downBit 2, upBit 3.
  static const std::vector<Bar> table = [] {
    std::vector<Bar> out;
    const std::regex parts("([A-J])([0-9]+)([A-J])([0-9]+)");
    for (const char* entry : kBarTable) {
      std::cmatch m;
      std::regex_match(entry, m, parts);
      // The struct lists both characters first and then both bits, while an entry alternates them,
      // hence the group order 1, 3, 2, 4.
      out.push_back({static_cast<std::size_t>(m[1].str()[0] - 'A'), static_cast<std::size_t>(m[3].str()[0] - 'A'),
                     std::stoi(m[2]), std::stoi(m[4])});
    }
    return out;
  }();
  std::string bars;
  for (const Bar& b : table) {
    // The two halves of a bar come from bits of different characters, so the descender and the
    // ascender are looked up separately and combined below.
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
  // An empty string stands for no routing code. The hyphen of a ZIP+4 is not part of it.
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

// One encoder object serves all four examples, so state left behind by one call would show up in
// the next result.
TEST(ImbEncoder, PublishedExamples) {
  ImbEncoder encoder;
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.routing);
    EXPECT_EQ(encoder.encode(kExampleTracking, e.routing), e.bars);
  }
}

// A barcode of every field, as the postal service's online encoder gives
// it: barcode ID 23, service type 270, mailer ID 592831, serial 482031240,
// an 11-digit routing code.
TEST(ImbEncoder, AnotherPublishedBarcode) {
  // Goes through the free function encodeImb, where the test above uses an ImbEncoder object, and
  // holds the reference encoding to the same bars.
  const char* tracking = "23270592831482031240";
  const char* bars = "DDADATADTAATDTTTDFDTTFTFFADTFTDFTATAAFTTFATDAATATDATATFADAADDTFDT";
  EXPECT_EQ(encodeImb(tracking, "96713024817"), bars);
  EXPECT_EQ(referenceImb(tracking, "96713024817"), bars);
}

// Ties the reference encoding to the published bars first. The random comparison below relies on
// it, since agreement between two encoders says little unless one of them is checked
// independently.
TEST(ImbEncoder, TheStandardsStepsGiveTheExamples) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.routing);
    EXPECT_EQ(referenceImb(kExampleTracking, e.routing), e.bars);
  }
}

TEST(ImbEncoder, AgreesWithTheStandardsStepsOnManyCodes) {
  ImbEncoder encoder;
  // The fixed seed, together with plain remainders in place of a library distribution, gives the
  // same 2000 codes on each run and platform, so a failure can be repeated.
  std::mt19937_64 random(25);
  for (int n = 0; n < 2000; ++n) {
    std::string tracking;
    // The digit at index 1 is drawn from 0 to 4, the range that its base-5 place in the binary
    // data allows.
    for (int i = 0; i < 20; ++i) tracking += static_cast<char>('0' + random() % (i == 1 ? 5 : 10));
    const int lengths[] = {0, 5, 9, 11};
    std::string routing;
    for (int i = 0, len = lengths[random() % 4]; i < len; ++i) routing += static_cast<char>('0' + random() % 10);
    // ASSERT stops at the first difference, and the message gives the two codes needed to
    // reproduce it.
    ASSERT_EQ(encoder.encode(tracking, routing), referenceImb(tracking, routing)) << tracking << "-" << routing;
  }
}

// Each call breaks one rule and leaves the other argument valid, so the error can come from that
// rule alone.
TEST(ImbEncoder, RefusesMalformedCodes) {
  ImbEncoder encoder;
  EXPECT_THROW(encoder.encode("0123456709498765432", ""), Error);          // 19 digits
  EXPECT_THROW(encoder.encode("0123456709498765432x", ""), Error);
  EXPECT_THROW(encoder.encode("05234567094987654321", ""), Error);         // barcode ID 05
  EXPECT_THROW(encoder.encode(kExampleTracking, "0123"), Error);
  EXPECT_THROW(encoder.encode(kExampleTracking, "0123456789"), Error);
  // The encoder takes digits only. Removing the hyphen of a ZIP+4 is left to imbRoutingCode,
  // tested further down.
  EXPECT_THROW(encoder.encode(kExampleTracking, "01234-5678"), Error);
  try {
    encoder.encode(kExampleTracking, "1234");
    // Reached when encode accepts the four digits, so a missing error fails the test as a wrong
    // message does.
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("0, 5, 9 or 11 digits"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------
// The codes of a mailing.

std::string imbError(const std::map<std::string, std::string>& settings) {
  // Gives the error text, or an empty string when the settings are accepted, so callers can
  // compare or search it without a try block of their own.
  try {
    imbSettings(settings, "print MAILLABL");
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(ImbCodes, Settings) {
  // No barcode settings at all is a valid case: the result is empty, with no error, and the labels
  // are printed without barcodes.
  EXPECT_FALSE(imbSettings({}, "print MAILLABL"));
  const auto imb = imbSettings({{"imb_mailer_id", "123456"}, {"imb_service_type", "300"}}, "print MAILLABL");
  ASSERT_TRUE(imb);
  // Barcode ID and first serial number were not given, so these are the defaults.
  EXPECT_EQ(imb->barcodeId, "00");
  EXPECT_EQ(imb->serialStart, 1);
  EXPECT_EQ(imb->serialDigits(), 9);
  // The parts fill 20 digits: ID 00, service type 300, mailer ID 123456 and a 9-digit serial
  // number. The second argument counts pieces from 0 and is added to the starting serial number,
  // so piece 41 gets 1 + 41 = 42.
  EXPECT_EQ(imbTrackingCode(*imb, 0), "00300123456000000001");
  EXPECT_EQ(imbTrackingCode(*imb, 41), "00300123456000000042");
  const auto nine = imbSettings({{"imb_mailer_id", "987654321"}, {"imb_service_type", "270"},
                                 {"imb_barcode_id", "23"}, {"imb_serial_start", "999990"}},
                                "print MAILLABL");
  ASSERT_TRUE(nine);
  // A 9-digit mailer ID leaves 6 digits for the serial number. Starting at 999990, piece 9 takes
  // 999999, the last one that fits.
  EXPECT_EQ(nine->serialMax(), 999999);
  EXPECT_EQ(imbTrackingCode(*nine, 9), "23270987654321999999");
  EXPECT_EQ(imbTrackingCode(*nine, 0).size(), 20u);

  const std::map<std::string, std::string> base = {{"imb_mailer_id", "123456"}, {"imb_service_type", "300"}};
  // Applies changes to settings that are valid as they stand. An empty value removes the key,
  // which is how the cases below express a missing setting.
  auto with = [&](std::map<std::string, std::string> changes) {
    std::map<std::string, std::string> s = base;
    for (auto& [k, v] : changes) {
      if (v.empty())
        s.erase(k);
      else
        s[k] = v;
    }
    return s;
  };
  // The messages are fragments searched for in the error, so one entry can check the start of a
  // message and another its end. The same starting serial number can be valid or not depending on
  // the mailer ID's length, as the 1000000 case shows.
  const std::pair<std::map<std::string, std::string>, const char*> bad[] = {
      {{{"imb_mailer_id", "12345"}}, "print MAILLABL: imb_mailer_id must be 6 or 9 digits"},
      {{{"imb_mailer_id", "12345a"}}, "not \"12345a\""},
      {{{"imb_service_type", ""}}, "imb_service_type is needed with imb_mailer_id"},
      {{{"imb_service_type", "30"}}, "imb_service_type must be 3 digits"},
      {{{"imb_barcode_id", "05"}}, "imb_barcode_id must be 2 digits, the second 0 to 4"},
      {{{"imb_barcode_id", "1"}}, "imb_barcode_id must be 2 digits"},
      {{{"imb_serial_start", "-1"}}, "imb_serial_start must be a whole number from 0 to 999999999"},
      {{{"imb_serial_start", "1e3"}}, "imb_serial_start must be a whole number"},
      {{{"imb_mailer_id", "123456789"}, {"imb_serial_start", "1000000"}},
       "from 0 to 999999 (6 digits with a 9-digit mailer ID)"},
      {{{"imb_mailer_id", ""}}, "imb_service_type is set but imb_mailer_id is not"},
  };
  for (const auto& [changes, message] : bad) {
    const std::string error = imbError(with(changes));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
  // The unchanged settings are accepted, so each error above comes from the change made to them.
  EXPECT_EQ(imbError(base), "");
}

TEST(ImbCodes, SerialRoom) {
  // The room is counted inclusively: 1000 pieces from 999000 end at 999999 and fit, while one more
  // would need 1000000, a seventh digit.
  const auto imb = imbSettings(
      {{"imb_mailer_id", "123456789"}, {"imb_service_type", "300"}, {"imb_serial_start", "999000"}}, "print MAILLABL");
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
  // Surrounding blanks are trimmed, and a ZIP+4 is accepted with its hyphen or as nine plain
  // digits. A space in place of the hyphen, a letter or a wrong digit count gives no routing code,
  // and the piece then goes without a barcode.
  EXPECT_EQ(imbRoutingCode("01001"), "01001");
  EXPECT_EQ(imbRoutingCode(" 01001-1234 "), "010011234");
  EXPECT_EQ(imbRoutingCode("010011234"), "010011234");
  for (const char* bad : {"", "   ", "1001", "01001-123", "0100A", "01001 1234", "K1A 0B1", "01001-12345"})
    EXPECT_FALSE(imbRoutingCode(bad)) << bad;
}

// ---------------------------------------------------------------------------
// The geometry, against the standard's ranges.

TEST(ImbGeometry, WithinTheStandard) {
  // The reciprocal of the pitch is the number of bars per inch. All the other constants are in
  // inches.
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
  // The box's corner is away from the origin, at 1 and 2 inches, so that a bar placed without the
  // box's offset would fail the checks below.
  BarcodeBox box{1, 2, kExamples[3].bars, "label 1", {}, {}};
  const auto bars = imbBarRects(box);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    // Left edges lie 1/22 inch apart from the box's own left edge: bar 0 at 1 and bar 64 at about
    // 3.909.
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
  // An ascender and a descender have equal heights, and the descender ends at the foot of a full
  // bar. Tops are measured downward from the top of the barcode.
  EXPECT_NEAR(imbBarHeight('A'), imbBarHeight('D'), 1e-9);
  EXPECT_NEAR(imbBarTop('D') + imbBarHeight('D'), kImbFullHeight, 1e-9);
}

// [labels.barcode] in a definition.
TEST(ImbDefinition, BarcodeSection) {
  // The shipped definition is read from the source tree, so an edit to its barcode section is
  // checked here too.
  std::ifstream in(DBHOST_SOURCE_DIR "/report/MAILLABL.toml");
  const std::string toml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ReportDefinition definition = parseReportDefinition(toml, "MAILLABL.toml");
  ASSERT_TRUE(definition.labels->barcode);
  const TableDef& master = *definition.table("MAIL.DB");
  // zipField and pieceField are positions in the master table's field list, so their names are
  // looked up there.
  EXPECT_EQ(master.fields[static_cast<std::size_t>(definition.labels->barcode->zipField)].name, "Zip");
  EXPECT_EQ(master.fields[static_cast<std::size_t>(definition.labels->barcode->pieceField)].name, "Cat");
  EXPECT_FALSE(definition.labels->barcode->above);
  auto errorWith = [&](const std::string& from, const std::string& to) {
    std::string changed = toml;
    // The text to replace must occur in the definition: if it is not found, replace throws
    // std::out_of_range outside the try block, and the test fails instead of passing on unchanged
    // text.
    changed.replace(changed.find(from), from.size(), to);
    try {
      parseReportDefinition(changed, "MAILLABL.toml");
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_NE(errorWith("zip = \"Zip\"", "zip = \"Zap\"").find("field \"Zap\" is not among the fields shown of MAIL.DB"),
            std::string::npos);
  EXPECT_NE(errorWith("place = \"below\"", "place = \"middle\"").find("\"place\" must be below or above"),
            std::string::npos);
  EXPECT_NE(errorWith("piece_field = \"Cat\"", "pieces = \"Cat\"").find("unknown key \"pieces\""), std::string::npos);
  // Cutting the text at the section's heading leaves a definition that still parses and has no
  // barcode, so the section is optional.
  EXPECT_EQ(parseReportDefinition(toml.substr(0, toml.find("\n[labels.barcode]")), "x").labels->barcode, std::nullopt);
}

// ---------------------------------------------------------------------------
// MAILLABL printed with barcodes.

constexpr const char* kMailer = "123456";
constexpr const char* kService = "300";

// Works in a temporary folder registered under the alias WORK. A test first fills MAIL.DB through
// makeMail, which also keeps the records, then prints it; expectedBars works out from those kept
// records what each label should carry. It must therefore be called after makeMail.
class BarcodedLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves root_ empty, and TearDown still runs, which is why it tests root_
    // before removing anything.
    if (!fs::is_directory(defaultLabelTemplateFolder())) GTEST_SKIP() << "the label-template database is not installed";
    // The process ID keeps test processes running at the same time out of each other's folder.
    root_ = fs::temp_directory_path() / ("imb_tests_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "priv");
    fs::create_directories(root_ / "work");
    aliases_ = std::make_unique<store::AliasRegistry>(root_ / "priv");
    aliases_->add("WORK", "Standard", root_ / "work");
    catalog_ = std::make_unique<store::Catalog>(*aliases_);
  }
  void TearDown() override {
    // The catalog is released before the folder holding its tables is deleted.
    catalog_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  struct Record {
    std::string name, zip, cat;  // cat blank: a separator
  };

  // MAIL.DB as the presort leaves it: separators (Cat blank) ahead of groups.
  void makeMail(const std::vector<Record>& records) {
    // Creates the table and inserts the records in the order given. That order matters: it decides
    // both the label positions and the serial numbers.
    const fs::path file = catalog_->resolveFile("MAIL.DB", "WORK");
    Schema schema;
    for (const char* f : {"Name", "Address", "City"}) schema.push_back({f, FieldType::alpha(40)});
    schema.push_back({"State", FieldType::alpha(2)});
    schema.push_back({"Zip", FieldType::alpha(10)});
    schema.push_back({"Zip5", FieldType::alpha(5)});
    schema.push_back({"Cat", FieldType::alpha(1)});
    catalog_->create(catalog_->locationOfFile(file), schema);
    std::unique_ptr<Cursor> cursor = catalog_->openCursor(catalog_->locationOfFile(file), "MAIL.DB");
    int pieces = 0;
    for (const Record& r : records) {
      cursor->edit();
      // The insertion is made ahead of the current record, and the next() at the end of the loop
      // steps past the new one, so the following record lands behind it.
      cursor->insertBeforeRecord();
      cursor->set("Name", r.name);
      if (r.cat.empty()) {
        // A separator gets only a name and this address. Its Cat stays blank, and that is what
        // marks it as no mail piece.
        cursor->set("Address", "DIRECT**************");
      } else {
        // Every third piece has a two-line address, so that labels side by
        // side differ in their number of lines.
        cursor->set("Address", ++pieces % 3 == 0 ? "Floor 3\n1 Elm St" : "1 Elm St");
        // The counter above advances for pieces alone, so separators do not shift which of them
        // get the extra line: the 3rd, 6th, 9th and so on.
        cursor->set("City", "Agawam");
        cursor->set("State", "MA");
        if (!r.zip.empty()) cursor->set("Zip", r.zip);
        cursor->set("Cat", r.cat);
      }
      cursor->endEdit();
      cursor->next();
    }
    cursor->close();
    // Kept for expectedBars, which has to follow the same records in the same order.
    records_ = records;
  }

  // A small mailing: separators, 5-digit ZIPs and ZIP+4s, a piece without a
  // ZIP and one with a ZIP that is not one.
  void makeSmallMailing() {
    // In all 36 records: 2 separators and 34 pieces, of which 32 have a usable ZIP.
    std::vector<Record> r;
    r.push_back({"********************", "", ""});
    // Even numbers get a ZIP+4 ("01001-1000", "01001-1002") and odd ones five digits, so both
    // routing lengths occur side by side.
    for (int i = 0; i < 7; ++i) r.push_back({"Direct" + std::to_string(i), i % 2 ? "01001" : "01001-" + std::to_string(1000 + i), "1"});
    r.push_back({"********************", "", ""});
    r.push_back({"NoZip", "", "3"});
    r.push_back({"BadZip", "0100", "3"});
    // The ZIPs differ from piece to piece, from 90000 to 90408, so bars printed on the wrong label
    // cannot match by chance of an equal routing code.
    for (int i = 0; i < 25; ++i) r.push_back({"Residual" + std::to_string(i), std::to_string(90000 + 17 * i), "3"});
    makeMail(r);
  }

  std::map<std::string, std::string> barcodeSettings(std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> s = {{"imb_mailer_id", kMailer}, {"imb_service_type", kService},
                                            {"label_template", "Avery 5161"}};
    // Later values replace the defaults. Unlike the helper in the Settings test, an empty value is
    // stored and does not remove the key.
    for (auto& [k, v] : more) s[k] = v;
    return s;
  }

  PrintResult print(const fs::path& output, OutputFormat format, std::map<std::string, std::string> settings,
                    std::ostream* text = nullptr, double dpi = 30, fs::path definition = {}) {
    PrintRequest request;
    // An empty path means the shipped report, and a null `text` sends text output to a stream that
    // is thrown away.
    request.definition = definition.empty() ? fs::path(DBHOST_SOURCE_DIR "/report/MAILLABL.toml") : definition;
    request.output = output;
    request.format = format;
    request.pngDpi = dpi;
    request.settings = std::move(settings);
    std::ostringstream unused;
    return printReport(*catalog_, request, format::RegionalSettings::forLocale("en_US"), text ? *text : unused);
  }

  // The barcodes the labels should carry, in label order (empty: none).
  std::vector<std::string> expectedBars(const std::string& barcodeId = "00", long long serialStart = 1) {
    // One entry per record, separators included, so an index here is also a label position.
    // Callers that compare with barcodes alone filter the list through nonEmpty.
    ImbSettings imb;
    imb.mailerId = kMailer;
    imb.serviceType = kService;
    imb.barcodeId = barcodeId;
    imb.serialStart = serialStart;
    std::vector<std::string> out;
    long long k = 0;
    for (const Record& r : records_) {
      if (r.cat.empty()) {
        out.emplace_back();
        continue;
      }
      const auto routing = imbRoutingCode(r.zip);
      // The number is taken before the ZIP is judged, so a piece without a usable ZIP still uses
      // one up. In the small mailing the Direct pieces have serials 1 to 7, NoZip 8, BadZip 9, and
      // Residual0 therefore 10. Separators skip this line and use none.
      const std::string tracking = imbTrackingCode(imb, k++);
      out.push_back(routing ? encodeImb(tracking, *routing) : std::string());
    }
    return out;
  }

  fs::path root_;
  // Declared ahead of the catalog, which is built on it, so that it is destroyed after the
  // catalog.
  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
  std::vector<Record> records_;
};

// The 65-letter barcodes of a text output, in the order they are read:
// top to bottom, left to right, which is label order (across then down).
std::vector<std::string> barsIn(const std::string& text) {
  std::vector<std::string> out;
  // A run longer than 65 letters, or one inside a longer word in capitals, is not taken. The
  // character before a barcode is matched as group 1, since this regex grammar has no lookbehind;
  // the one after it is only looked at, so it can still precede the next barcode.
  const std::regex bars(R"((^|[^A-Z])([ADFT]{65})(?![A-Z]))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), bars); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[2]);
  return out;
}

std::vector<std::string> nonEmpty(const std::vector<std::string>& all) {
  // Drops the entries of labels without a barcode, which leave no trace in the list read from the
  // output.
  std::vector<std::string> out;
  for (const std::string& s : all)
    if (!s.empty()) out.push_back(s);
  return out;
}

// The comparison covers content and order together: a barcode left out, repeated or moved to
// another label makes the lists differ.
TEST_F(BarcodedLabels, TextOutputCarriesEachPiecesBarcodeInLabelOrder) {
  makeSmallMailing();
  std::ostringstream text;
  const PrintResult result = print("-", OutputFormat::Text, barcodeSettings(), &text);
  const std::vector<std::string> expected = nonEmpty(expectedBars());
  EXPECT_EQ(expected.size(), 7u + 25u);
  EXPECT_EQ(barsIn(text.str()), expected) << text.str();
  EXPECT_TRUE(result.barcodes);
  // These are NoZip and BadZip. The two separators are not counted, as they are not pieces.
  EXPECT_EQ(result.withoutBarcode, 2);
  // Each on a line of its own: nothing else on its line, neither its own
  // label's text nor that of the label beside it, which it reaches.
  std::istringstream lines(text.str());
  const std::regex barcode("[ADFT]{65}");
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_search(line, barcode)) continue;
    // Leading blanks are the label's indent. What follows must be exactly 65 letters, so text
    // behind the barcode or a second barcode on the same line fails too.
    const std::size_t first = line.find_first_not_of(' ');
    EXPECT_TRUE(std::regex_match(line.substr(first), barcode)) << line << "\n" << text.str();
  }
}

TEST_F(BarcodedLabels, SettingsChangeTheTrackingCodes) {
  makeSmallMailing();
  std::ostringstream text;
  print("-", OutputFormat::Text, barcodeSettings({{"imb_barcode_id", "14"}, {"imb_serial_start", "500"}}), &text);
  EXPECT_EQ(barsIn(text.str()), nonEmpty(expectedBars("14", 500)));
  // Guards against both lists being equal for the wrong reason, with the two settings having no
  // effect on the codes.
  EXPECT_NE(barsIn(text.str()), nonEmpty(expectedBars()));
  // Without a mailer ID, no barcode, as before.
  std::ostringstream plain;
  const PrintResult result = print("-", OutputFormat::Text, {{"label_template", "Avery 5161"}}, &plain);
  EXPECT_TRUE(barsIn(plain.str()).empty());
  EXPECT_FALSE(result.barcodes);
}

TEST_F(BarcodedLabels, ErrorsBeforeAnythingIsPrinted) {
  makeSmallMailing();  // 34 pieces
  // Returns the error's text, or an empty string when printing succeeds. When it fails, the stream
  // must still be empty, so the checks have to come before the first label is written.
  auto errorOf = [&](std::map<std::string, std::string> settings, fs::path definition = {}) {
    std::ostringstream text;
    try {
      print("-", OutputFormat::Text, std::move(settings), &text, 30, definition);
    } catch (const Error& e) {
      EXPECT_EQ(text.str(), "");
      return std::string(e.what());
    }
    return std::string();
  };
  // The 34 pieces from 999970 would end at 1000003. From 999966 they end at 999999 exactly, and
  // the next check expects that to print.
  EXPECT_EQ(errorOf(barcodeSettings({{"imb_mailer_id", "123456789"}, {"imb_serial_start", "999970"}})),
            "print MAILLABL: the 34 pieces need serial numbers 999970 to 1000003, but a 9-digit mailer ID leaves 6 "
            "digits, up to 999999: give a lower imb_serial_start or split the mailing");
  EXPECT_EQ(errorOf(barcodeSettings({{"imb_mailer_id", "123456789"}, {"imb_serial_start", "999966"}})), "");
  // A barcode is 64 pitches of 1/22 inch plus one bar of 0.02 inch, about 2.93 inches, and does
  // not fit in 2.625.
  const std::string small = errorOf(barcodeSettings({{"label_template", "Avery 5160"}}));
  EXPECT_NE(small.find("print MAILLABL: the labels of Avery 5160 are 2.625 in wide, too narrow for an Intelligent Mail barcode"),
            std::string::npos) << small;
  const std::string low = errorOf(barcodeSettings({{"label_template", "Avery 5167"}}));
  EXPECT_NE(low.find("the labels of Avery 5167"), std::string::npos) << low;
  EXPECT_NE(errorOf(barcodeSettings({{"imb_service_type", "3000"}})).find("imb_service_type must be 3 digits"), std::string::npos);
  // A label report that does not say where its ZIP is.
  std::ifstream in(DBHOST_SOURCE_DIR "/report/MAILLABL.toml");
  std::string toml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  toml = toml.substr(0, toml.find("\n[labels.barcode]"));
  // Written inside the test's folder, so TearDown removes it with the rest.
  const fs::path bare = root_ / "BARE.toml";
  std::ofstream(bare) << toml;
  EXPECT_NE(errorOf(barcodeSettings(), bare).find("the report has no [labels.barcode]"), std::string::npos);
}

TEST_F(BarcodedLabels, NeverOverTextAndInsideTheLabel) {
  makeSmallMailing();
  // Drives the layout directly, without printReport, because the finished pages give the exact
  // positions of text and bars in inches.
  for (const bool above : {false, true}) {
    SCOPED_TRACE(above ? "above the address" : "below the address");
    // The layout's boxes, through a sink.
    struct Sink : PageSink {
      // Copies each page as the layout delivers it, so that all of them can be examined after the
      // layout has finished.
      std::vector<Page> pages;
      void page(int, const Page& p) override { pages.push_back(p); }
    } sink;
    ReportDefinition definition = loadReportDefinition(DBHOST_SOURCE_DIR "/report/MAILLABL.toml");
    // Changed in the loaded definition, so both placements are tested without a second report
    // file.
    definition.labels->barcode->above = above;
    const LabelSheet sheet = readLabelTemplate("Avery 5161", defaultLabelTemplateFolder());
    const auto imb = imbSettings(barcodeSettings(), "print MAILLABL");
    ASSERT_TRUE(imb);
    // Passed to the layout by address. It hands out the barcodes and counts pieces as labels are
    // added, so it must outlive the layout and starts afresh for each placement.
    LabelBarcodes barcodes(*definition.labels, *imb);
    ApproximateMeasurer measurer;
    LabelLayout layout(definition, sheet, 1, measurer, sink, false, &barcodes);
    const std::vector<std::string> expected = expectedBars();
    const TableDef& master = *definition.table("MAIL.DB");
    for (const Record& r : records_) {
      std::vector<Value> record(master.fields.size());
      // Finds the field by name. An empty value leaves the field at its default, as a blank field
      // in the table would be.
      auto set = [&](const char* field, const std::string& v) {
        for (std::size_t i = 0; i < master.fields.size(); ++i)
          if (master.fields[i].name == field && !v.empty()) record[i] = v;
      };
      set("Name", r.name);
      set("Address", r.cat.empty() ? "DIRECT**************" : "1 Elm St");
      set("Zip", r.zip);
      set("Cat", r.cat);
      if (!r.cat.empty()) set("City", "Agawam");
      if (r.name == "Direct3") {  // five lines: set smaller to leave the barcode its room
        set("Company", "Featherstonehaugh Holdings");
        set("Address2", "Suite 1200");
      }
      layout.add(record);
    }
    // Must come before sink.pages is read, or labels on a page not yet full could be absent from
    // it.
    layout.finish();
    std::size_t label = 0;
    int fiveLines = 0;
    for (const Page& page : sink.pages) {
      for (const BarcodeBox& bars : page.barcodes) {
        // The object's name is "label " and a position counted from 1 on its page, so the number
        // starts at index 6 and "label 12" belongs to cells[11].
        const int position = std::stoi(bars.object.substr(6));
        const Rect& cell = sheet.cells[static_cast<std::size_t>(position - 1)];
        // The larger of the report's own inset and the sheet's margin applies, and the whole
        // barcode must stay within it on all four sides.
        const double inset = std::max(definition.labels->inset, sheet.markupMargin);
        EXPECT_GE(bars.x, cell.left + inset - 1e-9);
        EXPECT_LE(bars.x + kImbLength, cell.right() - inset + 1e-9);
        EXPECT_GE(bars.y, cell.top + inset - 1e-9);
        EXPECT_LE(bars.y + kImbFullHeight, cell.bottom() - inset + 1e-9);
        // Compared with all text on the page, not just the label's own, so a barcode reaching into
        // the neighbouring label is found as well.
        for (const Box& b : page.boxes) {
          const bool across = b.x < bars.x + kImbLength && bars.x < b.x + b.w;
          // The barcode is extended by the clearance above and below before the test. The
          // comparisons are strict, so text exactly at the clearance is allowed.
          const bool down = b.y < bars.y + kImbFullHeight + kImbClearance && bars.y - kImbClearance < b.y + b.h;
          EXPECT_FALSE(across && down) << b.text << " and the barcode of " << bars.object;
          if (b.object == bars.object) {
            // Within one label the order is fixed too: the bars start higher than its text when
            // placed above and lower when placed below.
            EXPECT_EQ(above, bars.y < b.y) << b.text;
          }
        }
      }
      for (const Box& b : page.boxes) {
        if (b.text == "Suite 1200") {
          // The label with five lines has to give way to the barcode by using smaller type. The
          // count checked below makes sure this label was really seen.
          EXPECT_LT(b.font.sizePt, 10) << "five lines and a barcode at the full size";
          ++fiveLines;
        }
      }
      label += page.barcodes.size();
    }
    EXPECT_EQ(label, nonEmpty(expected).size());
    EXPECT_EQ(fiveLines, 1);
    // Separators are excluded from the count of pieces, while the two pieces without a usable ZIP
    // are included.
    EXPECT_EQ(barcodes.pieces(), 34);
    EXPECT_EQ(barcodes.withoutZip(), 2);
  }
}

// Measures the bars of the labels on `png`, an image of page 1 of the
// labels on Avery 5161 at `dpi`: 65 bars at 22 to the inch, 0.02 in wide,
// full bars 0.145 in and trackers 0.048 in high, the letters `expected`
// (by position; empty: no barcode). Returns the labels measured.
int measureBars(const fs::path& png, double dpi, const std::vector<std::string>& expected) {
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  // EXPECT does not stop the function, so an unreadable image ends here. The 0 returned then falls
  // short of the caller's minimum.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return 0;
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const cairo_format_t format = cairo_image_surface_get_format(image);
  EXPECT_TRUE(format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32);
  auto dark = [&](int x, int y) {
    // Rows are `stride` bytes apart, which can exceed four times the width. Both accepted formats
    // keep red, green and blue in the low 24 bits of a 32-bit word, so one reading serves both; a
    // pixel is dark when their average is under 128.
    const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128;
  };
  const LabelSheet sheet = readLabelTemplate("Avery 5161", defaultLabelTemplateFolder());
  int measured = 0;
  // Stops at the end of the sheet or of the list, whichever comes first, so entries belonging to
  // later pages are ignored.
  for (std::size_t position = 0; position < sheet.cells.size() && position < expected.size(); ++position) {
    SCOPED_TRACE("label " + std::to_string(position + 1));
    const Rect& cell = sheet.cells[position];
    // The area searched is four pixels inside the label on each side, so ink at the very edge does
    // not count.
    const int x0 = static_cast<int>(cell.left * dpi) + 4, x1 = std::min(width, static_cast<int>(cell.right() * dpi) - 4);
    const int y0 = static_cast<int>(cell.top * dpi) + 4, y1 = std::min(height, static_cast<int>(cell.bottom() * dpi) - 4);
    auto rowDark = [&](int y) {
      for (int x = x0; x < x1; ++x)
        if (dark(x, y)) return true;
      return false;
    };
    // The lowest inked rows, up to the first blank row above them.
    int bottom = y1 - 1;
    while (bottom > y0 && !rowDark(bottom)) --bottom;
    // This takes the barcode to be the lowest block of ink, which holds because the shipped report
    // places it below the address. Since all bars cross the middle band, no blank row splits the
    // block.
    int top = bottom;
    while (top > y0 && rowDark(top - 1)) --top;
    if (expected[position].empty()) continue;
    // Two pixels of tolerance allow for rounding at both edges. At 600 dpi a height of 0.145 inch
    // is 87 rows.
    EXPECT_NEAR((bottom - top + 1) / dpi, kImbFullHeight, 2 / dpi);
    // Above the bars, the clearance from the address: blank rows.
    for (int y = top - static_cast<int>(0.028 * dpi); y < top; ++y) EXPECT_FALSE(rowDark(y)) << y;
    // The bars: runs of inked columns in those rows.
    struct Bar {
      // Pixel positions, both ends included, hence the + 1 in the sizes worked out below.
      int left, right, top, bottom;
    };
    std::vector<Bar> bars;
    for (int x = x0; x < x1; ++x) {
      // The first and last inked row of this column; -1 means that the column is blank and lies
      // between bars.
      int t = -1, b = -1;
      for (int y = top; y <= bottom; ++y)
        if (dark(x, y)) {
          if (t < 0) t = y;
          b = y;
        }
      if (t < 0) continue;
      // A column directly right of the last bar widens it; after a gap, a new bar begins. The top
      // and bottom are widened as well, since the edge columns of a bar may be fainter than its
      // middle.
      if (!bars.empty() && bars.back().right == x - 1) {
        Bar& bar = bars.back();
        bar.right = x;
        bar.top = std::min(bar.top, t);
        bar.bottom = std::max(bar.bottom, b);
      } else {
        bars.push_back({x, x, t, b});
      }
    }
    EXPECT_EQ(bars.size(), 65u);
    // The measurements below use the first and the last bar, and the letters would be out of step
    // with any other count.
    if (bars.size() != 65u) continue;
    // 65 bars have 64 gaps. Measuring across all of them spreads the rounding of the two end
    // pixels, so a tolerance finer than one pixel at 600 dpi is possible.
    const double pitch = (bars.back().left - bars.front().left) / 64.0 / dpi;
    EXPECT_NEAR(pitch, 1.0 / 22, 0.0005);
    EXPECT_NEAR((bars.back().right - bars.front().left + 1) / dpi, kImbLength, 2 / dpi);
    std::string letters;
    for (const Bar& bar : bars) {
      EXPECT_NEAR((bar.right - bar.left + 1) / dpi, kImbBarWidth, 1.5 / dpi);
      // A bar reaches the top or the bottom if it ends within two pixels of it. At 600 dpi a
      // tracker stops about 29 pixels short of both, so the two cases are far apart.
      const bool up = bar.top - top < 3, down = bottom - bar.bottom < 3;
      const double h = (bar.bottom - bar.top + 1) / dpi;
      const char letter = up && down ? 'F' : up ? 'A' : down ? 'D' : 'T';
      // The letter was chosen from the ends alone. The height check adds that an ascender or
      // descender stops where it should at its other end.
      EXPECT_NEAR(h, imbBarHeight(letter), 2 / dpi) << letter;
      letters += letter;
    }
    EXPECT_EQ(letters, expected[position]);
    // Counts the labels whose 65 bars were all found, so the callers can tell a measured page from
    // one on which nothing was checked.
    ++measured;
  }
  cairo_surface_destroy(image);
  return measured;
}

TEST_F(BarcodedLabels, PngBarsMeasured) {
  makeSmallMailing();
  // The fixture's default of 30 dpi would make a bar 0.6 pixels wide; at 600 it has 12. The page
  // number is added to the file name, so page 1 is labels-1.png.
  print(root_ / "labels.png", OutputFormat::Png, barcodeSettings(), nullptr, 600);
  // On a sheet of 20 labels the first 20 records carry 16 barcodes, 7 Direct and 9 Residual, so
  // the minimum guards against a page that was hardly measured.
  EXPECT_GE(measureBars(root_ / "labels-1.png", 600, expectedBars()), 15);
}

// The PDF's bars (a Type 3 font of four glyphs), drawn by poppler at 600 dpi.
TEST_F(BarcodedLabels, PdfBarsMeasured) {
  // The shell's command -v prints the program's path, or nothing if it is not found, so empty
  // output means the test cannot run here.
  if (testing::run("command -v pdftoppm").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  makeSmallMailing();
  print(root_ / "labels.pdf", OutputFormat::Pdf, barcodeSettings());
  // Only the first page is drawn. With -singlefile no page number is added to the name, so the
  // image is page.png, and it goes through the same measurements as the PNG output.
  testing::run("pdftoppm -png -r 600 -f 1 -l 1 -singlefile '" + (root_ / "labels.pdf").string() + "' '" +
               (root_ / "page").string() + "'");
  EXPECT_GE(measureBars(root_ / "page.png", 600, expectedBars()), 15);
}

}  // namespace
}  // namespace dbhost::render

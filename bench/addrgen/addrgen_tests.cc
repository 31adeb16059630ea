// Tests of the address-list generator: reproducibility, the shape of every
// row, the shares of ZIP+4 and blank ZIPs, and that a sample-sized list
// falls into all three presort categories.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "address_generator.h"
#include "dbhost/error.h"
#include "zip_table.h"

namespace addrgen {
namespace {

// Loaded once, on first use, and kept until the program ends, so the entry pointers held by every
// generator in these tests stay valid.
const ZipTable& realZips() {
  static const ZipTable table = ZipTable::load(ADDRGEN_DEFAULT_ZIPS);
  return table;
}

// Builds a new generator on each call, so the random stream starts again from the seed and two
// calls with equal options can be compared as whole strings.
std::string generate(std::uint64_t count, GeneratorOptions options) {
  AddressGenerator generator(realZips(), options);
  std::string out;
  generator.appendHeader(out);
  for (std::uint64_t i = 0; i < count; ++i) generator.appendRow(out, i);
  return out;
}

// Splits CSV text into rows of fields (quoted fields allowed, no line
// breaks inside them).
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Starting with one empty field makes the field count one more than the number of separating
    // commas: "a," gives two fields, the second empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        // Inside quotes a doubled quote stands for one quote character, and the extra ++i skips
        // its second half. This test must come before the one for a closing quote, or "a""b" would
        // lose its inner quote.
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          fields.back().push_back('"');
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          fields.back().push_back(c);
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back().push_back(c);
      }
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

TEST(AddressGenerator, SameSeedSameListOtherSeedOtherList) {
  GeneratorOptions options;
  options.seed = 42;
  const std::string a = generate(2000, options);
  EXPECT_EQ(a, generate(2000, options));
  options.seed = 43;
  EXPECT_NE(a, generate(2000, options));
}

TEST(AddressGenerator, EveryRowIsWellFormedAndItsZipIsReal) {
  std::map<std::string, std::pair<std::string, std::string>> cityOf;
  // Holds one city and state per ZIP, the last one listed, so the comparison below relies on the
  // data file not giving one ZIP two different cities.
  for (const auto& p : realZips().prefixes())
    for (const auto& e : p.entries) cityOf[e.zip] = {e.city, e.state};

  for (const bool extra : {false, true}) {
    GeneratorOptions options;
    options.seed = 7;
    options.extraField = extra;
    const auto rows = parseCsv(generate(5000, options));
    ASSERT_EQ(rows.size(), 5001u);
    const std::vector<std::string> header = extra
        ? std::vector<std::string>{"Name", "Address", "City", "State", "Zip", "CustomerId"}
        : std::vector<std::string>{"Name", "Address", "City", "State", "Zip"};
    EXPECT_EQ(rows[0], header);
    const std::regex zipForm("([0-9]{5})(-[0-9]{4})?");
    std::set<std::string> customerIds;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const auto& f = rows[r];
      // Fatal rather than EXPECT, because the lines below index f[4], and f[5] when the extra
      // column is on.
      ASSERT_EQ(f.size(), header.size()) << "row " << r;
      EXPECT_FALSE(f[0].empty());
      EXPECT_LE(f[0].size(), 30u) << f[0];
      EXPECT_FALSE(f[1].empty());
      EXPECT_LE(f[1].size(), 30u) << f[1];
      if (extra) customerIds.insert(f[5]);
      // A blank ZIP is a valid row but has nothing to look up, so its city and state go unchecked.
      if (f[4].empty()) continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(f[4], m, zipForm)) << f[4];
      // Group 1 is the five-digit part, so a ZIP+4 is looked up without its suffix.
      const auto it = cityOf.find(m[1].str());
      ASSERT_NE(it, cityOf.end()) << f[4];
      EXPECT_EQ(f[2], it->second.first);
      EXPECT_EQ(f[3], it->second.second);
    }
    if (extra) {
      // A set drops duplicates, so 5000 entries mean that no CustomerId repeats.
      EXPECT_EQ(customerIds.size(), 5000u);
    }
  }
}

TEST(AddressGenerator, SharesOfZipPlus4BlankAndLeadingZeroZips) {
  GeneratorOptions options;
  options.seed = 11;
  const auto rows = parseCsv(generate(50000, options));
  int plus4 = 0, blank = 0, leadingZero = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::string& zip = rows[r][4];
    if (zip.empty()) {
      // Ten characters are five digits, a hyphen and four digits.
      ++blank;
    } else if (zip.size() == 10) {
      ++plus4;
    }
    if (!zip.empty() && zip[0] == '0') ++leadingZero;
  }
  // The tolerance is 500 rows around 7500. Blank ZIPs carry no suffix, which lowers the expected
  // share only slightly, to about 0.1497.
  EXPECT_NEAR(plus4 / 50000.0, 0.15, 0.01);
  EXPECT_GE(blank, 40);   // expected 100 at 0.2%
  EXPECT_LE(blank, 180);
  // Fails if ZIPs ever pass through a number on their way to the row, since 02134 would come out
  // as 2134.
  EXPECT_GT(leadingZero, 0);
}

// Computes the presort categories the way the mailing does: Direct are the
// pieces of a Zip5 with ten or more pieces; of the rest, Zip 3 are those of
// a Zip3 with fifty or more; blank ZIPs join no group.
struct CategoryCounts {
  int directGroups = 0, zip3Groups = 0, direct = 0, zip3 = 0, residual = 0;
};

// Two passes are needed, because a piece can be placed only once its whole Zip5 has been counted.
// With 12 pieces in 02134 and 9 in each of six other 021 ZIPs, the 12 are direct and the remaining
// 54 form a Zip3 group. With five such ZIPs the remaining 45 would be residual, as the 12 direct
// pieces do not count toward the fifty.
CategoryCounts categorize(const std::vector<std::vector<std::string>>& rows) {
  std::map<std::string, int> perZip5, perZip3;
  // Cutting to five characters puts 02134-5521 and 02134 in the same group.
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (!rows[r][4].empty()) ++perZip5[rows[r][4].substr(0, 5)];
  CategoryCounts c;
  for (const auto& [zip5, n] : perZip5)
    if (n >= 10) ++c.directGroups;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::string& zip = rows[r][4];
    if (!zip.empty() && perZip5[zip.substr(0, 5)] >= 10) ++c.direct;
    else if (!zip.empty()) ++perZip3[zip.substr(0, 3)];
  }
  int inZip3 = 0;
  for (const auto& [zip3, n] : perZip3)
    if (n >= 50) {
      ++c.zip3Groups;
      inZip3 += n;
    }
  c.zip3 = inZip3;
  // Takes off the header row, then what the other two categories hold. Blank ZIPs and thin groups
  // are what remains.
  c.residual = static_cast<int>(rows.size()) - 1 - c.direct - c.zip3;
  return c;
}

TEST(AddressGenerator, ASampleSizedListHasAllThreeCategories) {
  // The seed decides which ZIPs and prefixes land on the popular ranks, so several seeds show that
  // the spread does not hang on one shuffle.
  for (const std::uint64_t seed : {1u, 2u, 3u, 2024u}) {
    GeneratorOptions options;
    options.seed = seed;
    const CategoryCounts c = categorize(parseCsv(generate(3000, options)));
    EXPECT_GE(c.directGroups, 3) << "seed " << seed;
    EXPECT_GE(c.zip3Groups, 1) << "seed " << seed;
    EXPECT_GE(c.residual, 100) << "seed " << seed;
  }
}

TEST(AddressGenerator, RejectsSharesOutOfRange) {
  GeneratorOptions options;
  options.zip4Share = 1.5;
  EXPECT_THROW(AddressGenerator(realZips(), options), dbhost::Error);
  // Back in range, so the next throw can come only from the blank share.
  options.zip4Share = 0.1;
  options.blankShare = -0.1;
  EXPECT_THROW(AddressGenerator(realZips(), options), dbhost::Error);
}

TEST(ZipTable, RejectsMalformedFilesNamingTheLine) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"zip,town,state\n02134,Allston,MA\n", "line 1"},
      {"zip,city,state\n02134,Allston\n", "line 2: expected 3 fields"},
      {"zip,city,state\n02134,Allston,MA\n2134,Allston,MA\n", "line 3: ZIP \"2134\""},
      {"zip,city,state\n0213A,Allston,MA\n", "line 2: ZIP"},
      {"zip,city,state\n02134,,MA\n", "line 2: city"},
      {"zip,city,state\n02134,Allston,Mass\n", "line 2: state"},
      {"zip,city,state\n", "holds no ZIP"},
  };
  // The process id keeps test processes running at the same time from writing to one file.
  const auto path = std::filesystem::temp_directory_path() / ("addrgen_zips_" + std::to_string(::getpid()) + ".csv");
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // load() opens it. Opening also truncates, which clears the previous case.
    std::ofstream(path) << c.text;
    try {
      ZipTable::load(path.string());
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const dbhost::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(path);
  EXPECT_THROW(ZipTable::load(path.string()), dbhost::Error);  // missing file
}

TEST(ZipTable, GroupsByPrefixKeepingLeadingZeros) {
  const auto& prefixes = realZips().prefixes();
  ASSERT_FALSE(prefixes.empty());
  EXPECT_EQ(prefixes.front().prefix.size(), 3u);
  // Prefixes are in ascending order, so the front one is the smallest, and it starts with 0 only
  // if leading zeros were kept.
  EXPECT_EQ(prefixes.front().prefix[0], '0');
  std::size_t total = 0;
  for (const auto& p : prefixes)
    for (const auto& e : p.entries) {
      EXPECT_EQ(e.zip.substr(0, 3), p.prefix);
      ++total;
    }
  // Shows that grouping neither lost nor repeated an entry.
  EXPECT_EQ(total, realZips().zipCount());
}

}  // namespace
}  // namespace addrgen

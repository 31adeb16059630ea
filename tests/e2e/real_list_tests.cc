// The presort over lists as people bring them: ZIPs that are no ZIP codes,
// fields beyond the five, short names, small mailings.
#include <map>
#include <numeric>

#include "mailing_fixture.h"
#include "presort/tables/mailing_tables.h"

namespace dbhost::testing {
namespace {

class RealListTest : public MailingFixture {
 protected:
  // The Zip5 and Zip3 of the first piece with `zip`.
  std::pair<std::string, std::string> prefixesOf(const std::string& zip) {
    const auto zips = column(mail(), "Zip");
    const auto zip5 = column(mail(), "Zip5");
    const auto zip3 = column(mail(), "Zip3");
    for (size_t i = 0; i < zips.size(); ++i) {
      if (zips[i] == zip) return {zip5[i], zip3[i]};
    }
    ADD_FAILURE() << "no piece with Zip \"" << zip << "\"";
    return {};
  }
};

TEST_F(RealListTest, OnlyRealZipCodesMakeGroups) {
  runPresort(pieces(10, "", "Blank") + pieces(12, "ABCDE", "Letters") + pieces(10, "1464", "Lost zero") +
             pieces(10, " 02134", "Space") + pieces(9, "02134", "Real") + pieces(1, "021345", "Six digits") +
             pieces(10, "60614-1234", "Dash") + pieces(1, "606141234", "Nine digits"));
  // 02134 has nine real pieces: the six-digit one does not make it ten.
  EXPECT_EQ(quantities("ZIPCOUNT.DB", "Zip5"), (std::map<std::string, double>{{"60614", 11}}));
  EXPECT_EQ(quantities("3DGTZIP.DB", "Zip3"), (std::map<std::string, double>{{"021", 9}}));
  EXPECT_EQ(categoryCounts(), (std::map<std::string, int>{{"1", 11}, {"3", 52}}));
  // The summary's Direct total is category 1's quantity.
  const auto direct = quantities("ZIPCOUNT.DB", "Zip5");
  EXPECT_EQ(std::accumulate(direct.begin(), direct.end(), 0.0, [](double s, const auto& kv) { return s + kv.second; }),
            quantities("CATEGORY.DB", "Cat")["1"]);
  EXPECT_EQ(quantities("CATEGORY.DB", "Cat")["3"], 52);
  // Zip5 and Zip3 are still the leading characters of Zip.
  EXPECT_EQ(prefixesOf("1464"), (std::pair<std::string, std::string>{"1464", "146"}));
  EXPECT_EQ(prefixesOf(" 02134"), (std::pair<std::string, std::string>{" 0213", " 02"}));
  // The pieces without a usable ZIP are listed, and the run says so.
  const auto listed = column(work_ / "NOZIP.DB", "Zip");
  EXPECT_EQ(listed.size(), 43u);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "021345"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), ""), 10);
  EXPECT_EQ(messages_.back(),
            "43 pieces have no usable ZIP (Residual): dbhost export :WORK:NOZIP.DB lists them; 10 of them look like "
            "ZIPs that lost their leading zeros in a spreadsheet (2134 for 02134): import the list again with --zip "
            "Zip to put them back (dbhost import LIST.csv " + work_.string() + "/NAMES.DB --replace --zip Zip)");
  for (auto name : mailing::kTemporaryTables) EXPECT_FALSE(exists(std::string(name))) << name;
}

// ZIPs that a spreadsheet took for numbers (3 or 4 digits, 7 or 8 for a
// ZIP+4) are named as such, with the import option that puts them back;
// other unusable ZIPs are not.
struct LostZerosCase {
  const char* label;
  std::vector<std::string> zips;  // one piece each, beside 10 good ones
  const char* expected;           // what the no-ZIP line says after "lists them"
};

class LostZerosTest : public RealListTest, public ::testing::WithParamInterface<LostZerosCase> {};

TEST_P(LostZerosTest, TheNoZipLineSaysWhenZerosWereLost) {
  const LostZerosCase c = GetParam();
  std::vector<Address> addresses = pieces(10, "60614");
  for (const std::string& zip : c.zips) addresses = addresses + pieces(1, zip, "Odd " + zip);
  runPresort(addresses);
  const std::string line = messages_.back();
  const std::string lead = std::to_string(c.zips.size()) + (c.zips.size() == 1 ? " piece has" : " pieces have") +
                           " no usable ZIP (Residual): dbhost export :WORK:NOZIP.DB lists them";
  const std::string advice = std::string(c.expected).empty()
                                 ? ""
                                 : std::string(c.expected) +
                                       " in a spreadsheet (2134 for 02134): import the list again with --zip Zip to "
                                       "put them back (dbhost import LIST.csv " +
                                       work_.string() + "/NAMES.DB --replace --zip Zip)";
  EXPECT_EQ(line, lead + advice);
}

INSTANTIATE_TEST_SUITE_P(
    Zips, LostZerosTest,
    ::testing::Values(
        LostZerosCase{"FourDigits", {"2134", "1464", "501"}, "; all of them look like ZIPs that lost their leading zeros"},
        LostZerosCase{"EightDigitsAmongOthers", {"21341234", "ABCDE", "", "0213"},
                      "; 2 of them look like ZIPs that lost their leading zeros"},
        LostZerosCase{"One", {"7030"}, "; it looks like a ZIP that lost its leading zeros"},
        LostZerosCase{"NoneLookSo", {"ABCDE", "021345", "12", " 02134"}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RealListTest, ACleanListMakesNoZipListAndAnOldOneGoes) {
  writeTable("NOZIP.DB", {{"Zip", FieldType::alpha(10)}}, {{std::string("ABCDE")}});
  runPresort(pieces(10, "60614") + pieces(2, "99501-0001"));
  EXPECT_FALSE(exists("NOZIP.DB"));
  for (const auto& message : messages_) EXPECT_EQ(message.find("no usable ZIP"), std::string::npos) << message;
}

// A list imported from a CSV of short values: fields as wide as their
// longest value, with a Company and an Address2.
TEST_F(RealListTest, EveryFieldReachesMailAndSeparatorsAreWhole) {
  const Schema names = {{"Name", FieldType::alpha(9)},     {"Company", FieldType::alpha(9)},
                        {"Address", FieldType::alpha(12)}, {"Address2", FieldType::alpha(9)},
                        {"City", FieldType::alpha(11)},    {"State", FieldType::alpha(2)},
                        {"Zip", FieldType::alpha(5)}};
  std::vector<Row> rows;
  for (const auto& a : pieces(10, "10001")) {
    rows.push_back({a.name, std::string("Acme Corp"), a.address, std::string("Suite 200"), a.city, a.state, a.zip});
  }
  writeTable("NAMES.DB", names, rows);
  writeRates({{0.29, 0.32}});
  runScript("MAILPREP");

  Schema expected = names;
  expected[0].type = FieldType::alpha(20);
  expected[2].type = FieldType::alpha(20);
  for (const auto& field : mailing::kMailExtraFields) {
    expected.push_back({std::string(field.name), FieldType::parse(field.type)});
  }
  EXPECT_EQ(structureOf(mail()), expected);
  const auto company = column(mail(), "Company");
  const auto suite = column(mail(), "Address2");
  ASSERT_EQ(company.size(), 11u);
  EXPECT_EQ(column(mail(), "Name")[0], mailing::kSeparatorName);
  EXPECT_EQ(column(mail(), "Address")[0], mailing::kDirectSeparator);
  EXPECT_EQ(company[0], "");  // the separator has nothing else
  for (size_t i = 1; i < company.size(); ++i) {
    EXPECT_EQ(company[i], "Acme Corp") << i;
    EXPECT_EQ(suite[i], "Suite 200") << i;
  }
}

TEST_F(RealListTest, AMailingOfFewerThan500PiecesIsAdvisedSo) {
  runPresort(pieces(499, "10001"));
  EXPECT_EQ(messages_.back(), "Only 499 pieces: presorted First-Class mail needs 500 or more per mailing");
  EXPECT_TRUE(exists("SUMPOSTG.DB"));
  messages_.clear();
  runPresort(pieces(500, "10001"));
  EXPECT_EQ(messages_.back(), "Removing Temporary Tables");
}

}  // namespace
}  // namespace dbhost::testing

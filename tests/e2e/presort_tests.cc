// The presort script over small mailings whose outcome is known.
#include <algorithm>
#include <map>

#include "app/script_runner.h"
#include "dbhost/error.h"
#include "mailing_fixture.h"
#include "presort/tables/mailing_tables.h"

namespace dbhost::testing {
namespace {

class PresortTest : public MailingFixture {
 public:
  // For the cases of a table, which prepare a fixture from outside.
  void writeNamesFor(const std::vector<Address>& a) { writeNames(a); }
  void writeRatesFor(const std::vector<std::pair<double, double>>& r) { writeRates(r); }
  void writeTableFor(const std::string& n, const Schema& s, const std::vector<Row>& r) { writeTable(n, s, r); }
  using MailingFixture::settings_;
};

// `count` pieces spread over ZIPs prefix+"01", prefix+"02", ..., at most
// `perZip` in each, so that no five-digit ZIP reaches the Direct threshold.
std::vector<Address> spread(int count, const std::string& prefix, int perZip = 7) {
  std::vector<Address> result;
  for (int i = 0; i < count; ++i) {
    char zip[32];
    std::snprintf(zip, sizeof zip, "%s%02d", prefix.c_str(), i / perZip + 1);
    auto one = pieces(1, zip, "Spread " + std::to_string(i));
    result.push_back(one.front());
  }
  return result;
}

TEST_F(PresortTest, StagesShowTheirMessagesInOrderAndTheWindowsOpenInOrder) {
  runPresort(pieces(12, "60614") + spread(55, "606") + pieces(3, "99501"));
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "Creating Tables - Please be Patient", "Generating Zip Code List", "Marking Category 1",
                           "Counting unique 3 Digit Zip Codes", "Marking Category 2", "Marking Category 3",
                           "Removing Temporary Tables",
                           "Only 70 pieces: presorted First-Class mail needs 500 or more per mailing"}));
  EXPECT_EQ(windows_, (std::vector<std::string>{":WORK:mail.db", ":WORK:zipcount.db", ":WORK:3DGTZIP.DB",
                                                ":WORK:CATEGORY.DB", ":WORK:SUMPOSTG.DB"}));
  for (auto name : mailing::kTemporaryTables) EXPECT_FALSE(exists(std::string(name))) << name;
  for (const auto& table : mailing::kResultTables) {
    Schema expected;
    for (const auto& field : table.fields) {
      if (!field.name.empty()) expected.push_back({std::string(field.name), FieldType::parse(field.type)});
    }
    EXPECT_EQ(structureOf(work_ / std::string(table.name)), expected) << table.name;
  }
}

// The run's closing line: the pieces, per category, the postage, where the
// tables are and what to print next, from the result tables.
TEST_F(PresortTest, TheClosingLineSaysHowTheMailingCameOut) {
  const std::string where = "; tables in " + std::filesystem::canonical(work_).string() +
                            "; next: dbhost print MAILSUMM (summary), dbhost print MAILLABL (labels)";
  runPresort(pieces(12, "60614") + spread(55, "606") + pieces(3, "99501"));
  EXPECT_EQ(closingLine_, "Mailing presorted: 70 pieces (Direct 12, Zip 3 55, Residual 3), postage $20.39" + where);
  runPresort(pieces(1, "99501"));
  EXPECT_EQ(closingLine_, "Mailing presorted: 1 piece (Direct 0, Zip 3 0, Residual 1), postage $0.32" + where);
  runPresort({});
  EXPECT_EQ(closingLine_, "Mailing presorted: 0 pieces (Direct 0, Zip 3 0, Residual 0), postage $0.00" + where);
}

// The thresholds, at their defaults and as set: a five-digit ZIP with at
// least direct_min pieces is Direct (category 1), a prefix with at least
// zip3_min further pieces is Zip 3 (category 2), the rest Residual.
struct ThresholdCase {
  const char* label;
  const char* directMin;  // the settings; null: not set, the defaults 10 and 50
  const char* zip3Min;
  int direct;  // pieces with the five-digit ZIP 10001
  int zip3;    // pieces with the prefix 606, at most three a ZIP
  int category1;  // expected pieces per category
  int category2;
  int category3;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.label; }

class ThresholdTest : public PresortTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdTest, CategoriesFollowTheThresholds) {
  const ThresholdCase c = GetParam();
  if (c.directMin) {
    settings_["direct_min"] = c.directMin;
    settings_["zip3_min"] = c.zip3Min;
  }
  runPresort(pieces(c.direct, "10001") + spread(c.zip3, "606", 3));
  auto counts = categoryCounts();
  EXPECT_EQ(counts["1"], c.category1);
  EXPECT_EQ(counts["2"], c.category2);
  EXPECT_EQ(counts["3"], c.category3);
  // 10001, the largest group, is Direct whenever any is: ZIPCOUNT.DB lists
  // it with its pieces, and 3DGTZIP.DB counts the 606 pieces not Direct.
  const bool directGroup = c.category1 > 0;
  auto direct = quantities("ZIPCOUNT.DB", "Zip5");
  EXPECT_EQ(direct.count("10001"), directGroup ? 1u : 0u);
  if (directGroup) {
    EXPECT_EQ(direct["10001"], c.direct);
  }
  EXPECT_EQ(quantities("3DGTZIP.DB", "Zip3")["606"], c.zip3 - (c.category1 - (directGroup ? c.direct : 0)));
  // The Zip 3 separator follows the same threshold as the marking.
  const auto addresses = column(mail(), "Address");
  EXPECT_EQ(std::count(addresses.begin(), addresses.end(), mailing::kZip3Separator), c.category2 > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, ThresholdTest,
    ::testing::Values(
        // At the defaults: either side of ten and of fifty.
        ThresholdCase{"Defaults_9_49", nullptr, nullptr, 9, 49, 0, 0, 58},
        ThresholdCase{"Defaults_10_49", nullptr, nullptr, 10, 49, 10, 0, 49},
        ThresholdCase{"Defaults_9_50", nullptr, nullptr, 9, 50, 0, 50, 9},
        ThresholdCase{"Defaults_10_50", nullptr, nullptr, 10, 50, 10, 50, 0},
        // The defaults set by name give the same groups.
        ThresholdCase{"Set10And50_10_50", "10", "50", 10, 50, 10, 50, 0},
        ThresholdCase{"Set10And50_9_49", "10", "50", 9, 49, 0, 0, 58},
        // Other thresholds, either side.
        ThresholdCase{"Set5And20_5_20", "5", "20", 5, 20, 5, 20, 0},
        ThresholdCase{"Set5And20_4_19", "5", "20", 4, 19, 0, 0, 23},
        // Thresholds of one: every ZIP is Direct.
        ThresholdCase{"Set1And1_1_2", "1", "1", 1, 2, 3, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PresortTest, SixtyPiecesOfOnePrefixFifteenOfThemDirect) {
  runPresort(pieces(15, "12345") + spread(45, "123", 9));
  auto counts = categoryCounts();
  EXPECT_EQ(counts["1"], 15);
  EXPECT_EQ(counts["3"], 45);
  EXPECT_EQ(counts.count("2"), 0u);
  EXPECT_EQ(quantities("3DGTZIP.DB", "Zip3")["123"], 45);
}

TEST_F(PresortTest, ZipPlusFourPiecesAreDirectWithTheirFiveDigitGroup) {
  runPresort(pieces(6, "12345", "Short") + pieces(4, "12345-6789", "Long") + pieces(10, "54321-0001", "AllLong"));
  EXPECT_EQ(categoryCounts()["1"], 20);
  const auto addresses = column(mail(), "Address");
  const auto zips = column(mail(), "Zip");
  // Each Direct group has its separator ahead of its first piece in label order.
  ASSERT_EQ(addresses.size(), 22u);
  EXPECT_EQ(addresses[0], mailing::kDirectSeparator);
  EXPECT_EQ(zips[1], "12345");
  EXPECT_EQ(zips[7], "12345-6789");
  EXPECT_EQ(addresses[11], mailing::kDirectSeparator);
  EXPECT_EQ(zips[12], "54321-0001");
  // The report's Direct total equals category 1's quantity.
  double directTotal = 0;
  for (auto [zip, quantity] : quantities("ZIPCOUNT.DB", "Zip5")) directTotal += quantity;
  EXPECT_EQ(directTotal, 20);
}

TEST_F(PresortTest, LabelOrderWithSeparatorsSeventySevenRecords) {
  runPresort(pieces(7, "33301", "Resid") + spread(55, "222", 5) + pieces(12, "11111", "Direct"));
  const auto names = column(mail(), "Name");
  const auto addresses = column(mail(), "Address");
  const auto cats = column(mail(), "Cat");
  const auto zips = column(mail(), "Zip");
  ASSERT_EQ(names.size(), 77u);
  auto isSeparator = [&](size_t i, std::string_view text) {
    return names[i] == mailing::kSeparatorName && addresses[i] == text && cats[i].empty() && zips[i].empty();
  };
  EXPECT_TRUE(isSeparator(0, mailing::kDirectSeparator));
  EXPECT_TRUE(isSeparator(13, mailing::kZip3Separator));
  EXPECT_TRUE(isSeparator(69, mailing::kResidualSeparator));
  for (size_t i = 1; i <= 12; ++i) EXPECT_EQ(cats[i], "1") << i;
  for (size_t i = 14; i <= 68; ++i) EXPECT_EQ(cats[i], "2") << i;
  for (size_t i = 70; i <= 76; ++i) EXPECT_EQ(cats[i], "3") << i;
  // Within a group: ascending Zip, then Name.
  for (size_t i = 15; i <= 68; ++i) {
    EXPECT_TRUE(zips[i - 1] < zips[i] || (zips[i - 1] == zips[i] && names[i - 1] <= names[i])) << i;
  }
  for (size_t i = 2; i <= 12; ++i) EXPECT_LT(names[i - 1], names[i]);
}

TEST_F(PresortTest, PostageIsExactAndTotalsAddUp) {
  runPresort(pieces(1234, "10001") + spread(50, "606") + pieces(3, "99501"));
  const auto rows = readTable(work_ / "CATEGORY.DB");
  std::map<std::string, std::pair<double, Money>> byCategory;
  for (const auto& row : rows) byCategory[std::get<std::string>(row[0])] = {std::get<double>(row[1]), std::get<Money>(row[2])};
  ASSERT_EQ(byCategory.size(), 3u);
  EXPECT_EQ(byCategory["1"].second, Money{3578600});  // 1234 * 0.290 = 357.86
  EXPECT_EQ(byCategory["2"].second, Money{145000});   // 50 * 0.290
  EXPECT_EQ(byCategory["3"].second, Money{9600});     // 3 * 0.320
  const auto total = readTable(work_ / "SUMPOSTG.DB");
  ASSERT_EQ(total.size(), 1u);
  EXPECT_EQ(std::get<double>(total[0][0]), 1287);
  EXPECT_EQ(std::get<Money>(total[0][1]), Money{3578600 + 145000 + 9600});
  EXPECT_EQ(quantities("CAT2.DB", "Zip3"), (std::map<std::string, double>{{"606", 50}}));
  EXPECT_EQ(quantities("CAT3.DB", "Zip3"), (std::map<std::string, double>{{"995", 3}}));
}

TEST_F(PresortTest, OnlyTheFirstRateRecordCounts) {
  writeNames(pieces(2, "99501"));
  writeRates({{0.25, 0.5}, {9.0, 9.0}});
  runScript("MAILPREP");
  const auto total = readTable(work_ / "SUMPOSTG.DB");
  EXPECT_EQ(std::get<Money>(total.at(0).at(1)), Money{10000});
}

TEST_F(PresortTest, AFieldBeyondTheFiveStaysInPlaceWithItsValues) {
  writeNames(pieces(3, "99501"), /*extraField=*/true);
  writeRates({{0.29, 0.32}});
  runScript("MAILPREP");
  const auto schema = structureOf(mail());
  std::vector<std::string> names;
  for (const auto& f : schema) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Address", "City", "State", "Phone", "Zip", "Zip5", "Zip3",
                                             "Cat", "Printed"}));
  EXPECT_EQ(column(mail(), "Phone"), (std::vector<std::string>{"", "555-0100", "555-0100", "555-0100"}));
  for (const auto& printed : column(mail(), "Printed")) EXPECT_EQ(printed, "");
}

TEST_F(PresortTest, AnEmptyAddressListGivesAnEmptyMailing) {
  runPresort({});
  EXPECT_TRUE(readTable(mail()).empty());
  EXPECT_TRUE(readTable(work_ / "ZIPCOUNT.DB").empty());
  EXPECT_TRUE(readTable(work_ / "3DGTZIP.DB").empty());
  EXPECT_TRUE(readTable(work_ / "CATEGORY.DB").empty());
}

TEST_F(PresortTest, ASecondRunWithoutCleanUpLeavesTheSameTables) {
  runPresort(pieces(12, "60614") + spread(55, "606") + pieces(3, "99501") + pieces(2, ""));
  std::map<std::string, std::vector<Row>> first;
  const std::vector<std::string> tables = {"MAIL.DB",     "ZIPCOUNT.DB", "3DGTZIP.DB", "CATEGORY.DB",
                                           "SUMPOSTG.DB", "CAT2.DB",     "CAT3.DB"};
  for (const auto& t : tables) first[t] = readTable(work_ / t);
  runScript("MAILPREP");
  for (const auto& t : tables) EXPECT_EQ(readTable(work_ / t), first[t]) << t;
  EXPECT_EQ(readTable(work_ / "CATEGORY.DB").size(), 3u);
}

TEST_F(PresortTest, PiecesWithoutAZipAreResidual) {
  runPresort(pieces(12, "") + pieces(10, "60614"));
  auto counts = categoryCounts();
  EXPECT_EQ(counts["1"], 10);
  EXPECT_EQ(counts["3"], 12);
}

// Bad input: each stops the run before anything is written, with an error
// that says what is wrong and what to do. The working directory, with the
// tables of an earlier run in it, is left byte for byte as it was.
struct BadInputCase {
  const char* label;
  void (*prepare)(PresortTest&);
  std::vector<const char*> expected;  // fragments of the error message
};

class BadInputTest : public PresortTest, public ::testing::WithParamInterface<BadInputCase> {
 protected:
  // Name -> a hash of the bytes of every file of the working directory but
  // the lock file, which any command may make.
  std::map<std::string, std::size_t> snapshot() {
    std::map<std::string, std::size_t> files;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      const std::string name = entry.path().filename().string();
      if (name != ".dbhost.lock") files[name] = std::hash<std::string>{}(fileBytes(entry.path()));
    }
    return files;
  }
};

const Schema kRateSchema = {{"FirstClassPresort", FieldType::number()}, {"NormalRate", FieldType::number()}};

void goodInputs(PresortTest& t) {
  t.writeNamesFor(pieces(3, "10001"));
  t.writeRatesFor({{0.29, 0.32}});
}

TEST_P(BadInputTest, StopsBeforeWritingAnything) {
  const BadInputCase c = GetParam();
  // What an earlier run and a stopped one left: none of it may change.
  writeTable("MAIL.DB", {{"Name", FieldType::alpha(20)}}, {{std::string("earlier run")}});
  writeTable("ZIPCOUNT.DB", {{"Zip5", FieldType::alpha(5)}}, {{std::string("10001")}});
  c.prepare(*this);
  const auto before = snapshot();
  try {
    runScript("MAILPREP");
    FAIL() << "the run succeeded";
  } catch (const Error& e) {
    for (const char* fragment : c.expected) EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    ::testing::Values(
        BadInputCase{"NoNames", [](PresortTest& t) { t.writeRatesFor({{0.29, 0.32}}); },
                     {"has no NAMES.DB", "dbhost import"}},
        BadInputCase{"NamesWithoutStateAndZip",
                     [](PresortTest& t) {
                       t.writeRatesFor({{0.29, 0.32}});
                       t.writeTableFor("NAMES.DB",
                                       {{"Name", FieldType::alpha(20)}, {"Address", FieldType::alpha(20)},
                                        {"City", FieldType::alpha(20)}, {"ZIP Code", FieldType::alpha(10)}},
                                       {});
                     },
                     {"NAMES.DB has no field State, Zip", "its fields: Name, Address, City, ZIP Code",
                      "--map \"ZIP Code=Zip\""}},
        BadInputCase{"NumericName",
                     [](PresortTest& t) {
                       t.writeRatesFor({{0.29, 0.32}});
                       t.writeTableFor("NAMES.DB",
                                       {{"Name", FieldType::number()}, {"Address", FieldType::alpha(20)},
                                        {"City", FieldType::alpha(20)}, {"State", FieldType::alpha(2)},
                                        {"Zip", FieldType::alpha(10)}},
                                       {{1.0, std::string("1 Main St"), std::string("Springfield"), std::string("IL"),
                                         std::string("62701")}});
                     },
                     {"field Name is of type N, not text"}},
        BadInputCase{"NamesWithAFieldThePresortAdds",
                     [](PresortTest& t) {
                       t.writeRatesFor({{0.29, 0.32}});
                       t.writeTableFor("NAMES.DB",
                                       {{"Name", FieldType::alpha(20)}, {"Address", FieldType::alpha(20)},
                                        {"City", FieldType::alpha(20)}, {"State", FieldType::alpha(2)},
                                        {"Zip", FieldType::alpha(10)}, {"Cat", FieldType::alpha(1)}},
                                       {});
                     },
                     {"field Cat, which the presort adds", "--map"}},
        BadInputCase{"NoRates", [](PresortTest& t) { t.writeNamesFor(pieces(3, "10001")); },
                     {"has no RATE.DB", "--type FirstClassPresort=N"}},
        BadInputCase{"EmptyRates",
                     [](PresortTest& t) {
                       t.writeNamesFor(pieces(3, "10001"));
                       t.writeRatesFor({});
                     },
                     {"RATE.DB has no record"}},
        BadInputCase{"BlankRate",
                     [](PresortTest& t) {
                       t.writeNamesFor(pieces(3, "10001"));
                       t.writeTableFor("RATE.DB", kRateSchema, {{0.29, Value{}}});
                     },
                     {"NormalRate is blank"}},
        BadInputCase{"TextRate",
                     [](PresortTest& t) {
                       t.writeNamesFor(pieces(3, "10001"));
                       t.writeTableFor("RATE.DB",
                                       {{"FirstClassPresort", FieldType::alpha(5)}, {"NormalRate", FieldType::number()}},
                                       {{std::string("cheap"), 0.32}});
                     },
                     {"FirstClassPresort is \"cheap\", not a number", "--type FirstClassPresort=N"}},
        BadInputCase{"NegativeRate",
                     [](PresortTest& t) {
                       t.writeNamesFor(pieces(3, "10001"));
                       t.writeTableFor("RATE.DB", kRateSchema, {{-0.29, 0.32}});
                     },
                     {"FirstClassPresort is -0.29: a rate cannot be negative"}},
        BadInputCase{"RateOutOfRange",
                     [](PresortTest& t) {
                       t.writeNamesFor(pieces(3, "10001"));
                       t.writeTableFor("RATE.DB", kRateSchema, {{1e16, 0.32}});
                     },
                     {"FirstClassPresort is 10000000000000000: a rate per piece cannot be more than 1000000"}},
        BadInputCase{"DirectMinNotANumber",
                     [](PresortTest& t) {
                       goodInputs(t);
                       t.settings_["direct_min"] = "ten";
                     },
                     {"direct_min is \"ten\"", "whole number", "1 or more"}},
        BadInputCase{"Zip3MinZero",
                     [](PresortTest& t) {
                       goodInputs(t);
                       t.settings_["zip3_min"] = "0";
                     },
                     {"zip3_min is \"0\""}},
        BadInputCase{"Zip3MinTooLarge",
                     [](PresortTest& t) {
                       goodInputs(t);
                       t.settings_["zip3_min"] = "99999999999";
                     },
                     {"zip3_min is \"99999999999\"", "at most 2147483647"}},
        BadInputCase{"DirectMinNotWhole",
                     [](PresortTest& t) {
                       goodInputs(t);
                       t.settings_["direct_min"] = "9.5";
                     },
                     {"direct_min is \"9.5\""}}),
    [](const auto& info) { return std::string(info.param.label); });

// A rate kept as text, as an import without --type leaves it, is read as
// its number.
TEST_F(PresortTest, ARateImportedAsTextIsReadAsItsNumber) {
  writeNames(pieces(4, "99501"));
  writeTable("RATE.DB", {{"FirstClassPresort", FieldType::alpha(5)}, {"NormalRate", FieldType::alpha(5)}},
             {{std::string("0.290"), std::string("0.5")}});
  runScript("MAILPREP");
  EXPECT_EQ(std::get<Money>(readTable(work_ / "SUMPOSTG.DB").at(0).at(1)), Money{20000});  // 4 * 0.500
}

// A run whose inputs fail their checks leaves WORK where it was, so that
// the last good mailing still prints, and leaves nothing in the folder it
// was given.
TEST_F(PresortTest, AFailedCheckKeepsWorkWhereItWas) {
  runPresort(pieces(12, "60614"));
  const std::filesystem::path typo = root_ / "typo";
  std::filesystem::create_directories(typo);
  settings_["workdir"] = typo.string();
  EXPECT_THROW(runScript("MAILPREP", /*withWorkdir=*/false), Error);
  EXPECT_EQ(newSession(/*withWorkdir=*/false)->aliasPath("WORK"), work_.string());
  EXPECT_TRUE(std::filesystem::is_empty(typo));
}

// The working directory's mark says whether the last run finished: a run
// that fails after it began writing leaves its tables as they are and the
// mailing marked unfinished; a finished re-run marks it finished again.
TEST_F(PresortTest, TheMarkSaysWhetherTheLastRunFinished) {
  const std::filesystem::path mark = work_ / ".dbhost.work";
  runPresort(pieces(12, "60614"));
  EXPECT_EQ(fileBytes(mark), "finished MAILPREP\n");
  std::filesystem::create_directory(work_ / "ZC1.DB");  // in the way of stage 2
  EXPECT_THROW(runScript("MAILPREP"), Error);
  EXPECT_EQ(fileBytes(mark), "unfinished MAILPREP\n");
  EXPECT_TRUE(exists("MAIL.DB"));
  std::filesystem::remove(work_ / "ZC1.DB");
  runScript("MAILPREP");
  EXPECT_EQ(fileBytes(mark), "finished MAILPREP\n");
  runScript("MAILWIPE");
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST_F(PresortTest, AMissingWorkingDirectoryIsAnError) {
  app::SessionOptions options;
  options.privDir = priv_;
  options.settings["workdir"] = (root_ / "nowhere").string();
  options.statusLine = std::make_unique<RecordingStatusLine>(messages_);
  app::Session missing(std::move(options));
  EXPECT_THROW(app::runScript(std::filesystem::path(DBHOST_TEST_OBJECTS) / "MAILPREP.so", missing), Error);
}

}  // namespace
}  // namespace dbhost::testing

// The clean-up script after presort runs, after partial runs, and twice.
#include <algorithm>

#include "mailing_fixture.h"
#include "presort/tables/mailing_tables.h"

namespace dbhost::testing {
namespace {

class CleanupTest : public MailingFixture {
 protected:
  void presort() {
    auto addresses = pieces(12, "60614");
    for (auto& a : pieces(3, "99501")) addresses.push_back(a);
    writeNames(addresses);
    writeRates({{0.29, 0.32}});
    runScript("MAILPREP");
  }

  std::vector<std::string> tablesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const auto name = entry.path().filename().string();
      if (name.size() > 3 && name.substr(name.size() - 3) == ".DB") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(CleanupTest, RemovesEveryResultTableAndKeepsTheInputsAndTheAnswerTable) {
  presort();
  const std::string names = fileBytes(work_ / "NAMES.DB");
  const std::string rates = fileBytes(work_ / "RATE.DB");
  ASSERT_TRUE(std::filesystem::exists(priv_ / "INSERTED.DB"));
  ASSERT_TRUE(std::filesystem::exists(priv_ / "CHANGED.DB"));
  messages_.clear();
  runScript("MAILWIPE");
  EXPECT_EQ(tablesIn(work_), (std::vector<std::string>{"NAMES.DB", "RATE.DB"}));
  EXPECT_EQ(tablesIn(priv_), (std::vector<std::string>{"ANSWER.DB"}));
  EXPECT_EQ(fileBytes(work_ / "NAMES.DB"), names);
  EXPECT_EQ(fileBytes(work_ / "RATE.DB"), rates);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(windows_.size() == 5u);  // only the presort's
}

TEST_F(CleanupTest, ASecondCleanUpFindsNothingAndSaysNothing) {
  presort();
  runScript("MAILWIPE");
  messages_.clear();
  EXPECT_NO_THROW(runScript("MAILWIPE"));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(tablesIn(work_), (std::vector<std::string>{"NAMES.DB", "RATE.DB"}));
}

TEST_F(CleanupTest, RemovesWhatThereIsWhenOnlySomeTablesExist) {
  presort();
  std::filesystem::remove(work_ / "MAIL.DB");
  std::filesystem::remove(work_ / "CAT2.DB");
  std::filesystem::remove(priv_ / "CHANGED.DB");
  runScript("MAILWIPE");
  EXPECT_EQ(tablesIn(work_), (std::vector<std::string>{"NAMES.DB", "RATE.DB"}));
  EXPECT_EQ(tablesIn(priv_), (std::vector<std::string>{"ANSWER.DB"}));
}

// A presort stopped before its last stage leaves its temporary tables; one
// with pieces without a usable ZIP leaves NOZIP.DB.
TEST_F(CleanupTest, RemovesTheTablesOfAStoppedRunAndTheZipList) {
  presort();
  for (const char* name : {"NOZIP.DB", "BADZIP.DB", "ZC1.DB", "CAT1.DB", "CAT.DB"}) {
    writeTable(name, {{"Zip", FieldType::alpha(10)}}, {{std::string("ABCDE")}});
  }
  runScript("MAILWIPE");
  EXPECT_EQ(tablesIn(work_), (std::vector<std::string>{"NAMES.DB", "RATE.DB"}));
}

TEST_F(CleanupTest, WithWorkUndefinedItRemovesNothingAndSucceeds) {
  writeNames(pieces(3, "99501"));
  writeTable("MAIL.DB", {{"Name", FieldType::alpha(20)}}, {{std::string("kept")}});
  EXPECT_NO_THROW(runScript("MAILWIPE", /*withWorkdir=*/false));
  EXPECT_TRUE(exists("MAIL.DB"));
  EXPECT_TRUE(exists("NAMES.DB"));
}

}  // namespace
}  // namespace dbhost::testing

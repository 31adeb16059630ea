// The clean-up script after presort runs, after partial runs, and twice.
#include <algorithm>

#include "app/script_runner.h"
#include "dbhost/error.h"
#include "file/faulty_file_system.h"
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
  EXPECT_EQ(messages_, (std::vector<std::string>{"Removed 7 tables from " + work_.string() +
                                                 ": MAIL.DB, 3DGTZIP.DB, CATEGORY.DB, ZIPCOUNT.DB, SUMPOSTG.DB, "
                                                 "CAT2.DB, CAT3.DB; and CHANGED.DB, INSERTED.DB from the private "
                                                 "folder"}));
  EXPECT_TRUE(windows_.size() == 5u);  // only the presort's
}

TEST_F(CleanupTest, ASecondCleanUpFindsNothingAndSaysSo) {
  presort();
  runScript("MAILWIPE");
  messages_.clear();
  EXPECT_NO_THROW(runScript("MAILWIPE"));
  EXPECT_EQ(messages_, (std::vector<std::string>{"No presort results in " + work_.string() + ": nothing removed"}));
  EXPECT_EQ(tablesIn(work_), (std::vector<std::string>{"NAMES.DB", "RATE.DB"}));
}

// Run where WORK is another mailing's folder, it removes that mailing's
// results (WORK is where they are) and says which folder they were in.
TEST_F(CleanupTest, SaysWhichFolderItRemovedFrom) {
  presort();
  messages_.clear();
  runScript("MAILWIPE", /*withWorkdir=*/false);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Removed 7 tables from " + work_.string() + ": MAIL.DB, ", 0), 0u) << messages_[0];
}

// The removals are made durable: one flush of each folder after them, the
// working directory's and the private one's.
TEST_F(CleanupTest, FlushesEachFolderOnceAfterItsRemovals) {
  file::FaultyFileSystem files;
  // MAILWIPE in a session of its own, writing through `files`.
  const auto wipe = [&] {
    app::SessionOptions options;
    options.privDir = priv_;
    options.statusLine = std::make_unique<RecordingStatusLine>(messages_);
    options.files = &files;
    app::Session session(std::move(options));
    app::runScript(std::filesystem::path(DBHOST_TEST_OBJECTS) / "MAILWIPE.so", session);
    session.syncRemovals();
  };
  presort();
  files.arm({});
  wipe();
  EXPECT_EQ(files.syncs(), 2);
  EXPECT_EQ(tablesIn(work_), (std::vector<std::string>{"NAMES.DB", "RATE.DB"}));
  // A flush that fails is an error, not a silent loss.
  presort();
  files.arm({.failSyncAt = 1});
  EXPECT_THROW(wipe(), Error);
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

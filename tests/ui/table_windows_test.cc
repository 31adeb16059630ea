#include "ui/table_windows.h"

#include <sstream>

#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "table_fixture.h"

namespace dbhost::ui {
namespace {

using testing::freshDir;
using testing::writeTable;

Schema mailFields() {
  return {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}, {"Postage", FieldType::money()}};
}

class BatchWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = freshDir("batch");
    std::filesystem::create_directories(dir_ / "priv");
    std::filesystem::create_directories(dir_ / "work");
    writeTable(dir_ / "work" / "MAIL.DB", mailFields(), {{std::string("A"), std::string("01234"), Money{10000}}, {Value{}, Value{}, Value{}}, {std::string("C"), Value{}, Value{}}});
    writeTable(dir_ / "work" / "ZIPCOUNT.DB", {{"Zip5", FieldType::alpha(5)}}, {});
    writeTable(dir_ / "work" / "SUMPOSTG.DB", {{"PiecesToMail", FieldType::number()}}, {{3.0}});
    aliases_ = std::make_unique<store::AliasRegistry>(dir_ / "priv");
    aliases_->add("WORK", "Standard", dir_ / "work");
    catalog_ = std::make_unique<store::Catalog>(*aliases_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
};

TEST_F(BatchWindows, OneLinePerWindowInOrder) {
  std::ostringstream out;
  const std::string path = (dir_ / "work" / "MAIL.DB").string();
  showTableWindows(*catalog_,
                   {{":WORK:zipcount.db"}, {":WORK:mail.db"}, {"MAIL.DB"}, {path, true}, {path}, {"SUMPOSTG.DB"}}, {},
                   out);
  EXPECT_EQ(out.str(),
            "ZIPCOUNT.DB: 0 records\nMAIL.DB: 3 records\nMAIL.DB: 3 records\nMAIL.DB: 3 records\nMAIL.DB: 3 records\n"
            "SUMPOSTG.DB: 1 record\n");
}

// The script's closing line comes last, one line, also when it opened no
// windows; none when it gave none.
TEST_F(BatchWindows, TheClosingLineFollowsTheWindowLines) {
  WindowOptions options;
  options.closingLine = "Mailing presorted: 3 pieces";
  std::ostringstream out;
  showTableWindows(*catalog_, {{":WORK:mail.db"}, {":WORK:sumpostg.db"}}, options, out);
  EXPECT_EQ(out.str(), "MAIL.DB: 3 records\nSUMPOSTG.DB: 1 record\nMailing presorted: 3 pieces\n");

  std::ostringstream alone;
  options.closingLine = "Removed 7 tables\nfrom work";
  showTableWindows(*catalog_, {}, options, alone);
  EXPECT_EQ(alone.str(), "Removed 7 tables\u23cefrom work\n");

  std::ostringstream none;
  showTableWindows(*catalog_, {}, {}, none);
  EXPECT_EQ(none.str(), "");
}

TEST_F(BatchWindows, ATableThatCannotBeOpenedFailsBeforeAnyOutput) {
  std::ostringstream out;
  try {
    showTableWindows(*catalog_, {{":WORK:mail.db"}, {":WORK:cat9.db"}}, {}, out);
    FAIL() << "a missing table was shown";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("CAT9.DB"), std::string::npos) << e.what();
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace dbhost::ui

// Table names: ":ALIAS:FILE", bare names, command-line paths, alias names.
#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "store/table_name.h"

namespace dbhost::store {
namespace {

// Checks how table names are split and which are refused. parseTableName must give an upper-cased
// alias and file, with an empty alias for a bare name; parseTableArgument also takes paths, and
// validateAliasName judges an alias alone. Refusals are expected as Error.
struct GoodName {
  const char* text;
  bool bare;
  const char* alias;
  const char* file;
};

TEST(TableName, GoodNamesAreUpperCasedWithDbEnding) {
  // The ending is added unless already there in any case, so "a..b" becomes "A..B.DB".
  const GoodName cases[] = {
      {":WORK:MAIL.DB", false, "WORK", "MAIL.DB"},
      {":work:mail.db", false, "WORK", "MAIL.DB"},
      {":Work:Mail", false, "WORK", "MAIL.DB"},
      {":PRIV:answer.Db", false, "PRIV", "ANSWER.DB"},
      {":W_2:3dgtzip.db", false, "W_2", "3DGTZIP.DB"},
      {":WORK:a..b", false, "WORK", "A..B.DB"},
      {":WORK:Straße", false, "WORK", "STRAßE.DB"},  // only ASCII letters change case
      {"zc1.db", true, "", "ZC1.DB"},
      {"MAIL", true, "", "MAIL.DB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TableName n = parseTableName(c.text, c.bare);
    EXPECT_EQ(n.alias, c.alias);
    EXPECT_EQ(n.file, c.file);
    EXPECT_FALSE(n.isPath());
  }
}

TEST(TableName, BadNamesAreErrorsNamingTheText) {
  // The NUL is joined on as a char; inside a plain literal it would end the text at ":WORK:MA", a
  // good name.
  const std::string withNul = std::string(":WORK:MA") + '\0' + "IL.DB";
  const std::string bad[] = {
      ":WORK:",          ":WORK:../x.db", ":WORK:a/b.db", ":WORK:a\\b.db", ":WORK:..",     ":WORK:.",
      ":WORK:.hidden",   "::MAIL.DB",     ":WO RK:MAIL",  ":WORK",         ":WORK:a:b.db", withNul,
      ":" + std::string(33, 'A') + ":X.DB", ":WORK:tab\tname",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    // Bare names are allowed here, so a missing alias cannot be what causes the error.
    EXPECT_THROW(parseTableName(text, true), Error);
  }
  // Without allowBare a name must carry its alias.
  EXPECT_THROW(parseTableName("MAIL.DB"), Error);
  try {
    parseTableName(":WORK:a/b.db");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(":WORK:a/b.db"), std::string::npos) << e.what();
  }
}

// A leading colon selects the alias form, and a bad name there is an error, not a path.
TEST(TableName, ArgumentIsAliasFormOrPathAsGiven) {
  const TableName alias = parseTableArgument(":work:names");
  EXPECT_EQ(alias.alias, "WORK");
  EXPECT_EQ(alias.file, "NAMES.DB");
  const TableName relative = parseTableArgument("data/names.db");
  EXPECT_TRUE(relative.isPath());
  EXPECT_EQ(relative.path, "data/names.db");
  EXPECT_EQ(parseTableArgument("/tmp/x").path, "/tmp/x");
  EXPECT_THROW(parseTableArgument(""), Error);
  EXPECT_THROW(parseTableArgument(":WORK:../x"), Error);
}

TEST(TableName, AliasNames) {
  // The last name has 32 characters and passes; 33 are refused in the test of bad names above.
  for (const char* good : {"WORK", "w", "Work_2", "A23456789012345678901234567890AB"}) {
    EXPECT_NO_THROW(validateAliasName(good)) << good;
  }
  for (const char* bad : {"", "WO RK", "WORK:", "wörk", "A234567890123456789012345678901234"}) {
    EXPECT_THROW(validateAliasName(bad), Error) << bad;
  }
}

}  // namespace
}  // namespace dbhost::store

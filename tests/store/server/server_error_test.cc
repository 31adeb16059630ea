/*
 * Checks the sentence that statementError builds from a place, a table name, a SQLSTATE and the
 * server's own words, and the way shownDetail tidies a driver's message. One fixed place serves
 * the statement cases, so whole sentences can be compared and no server is needed.
 */
#include "store/server/server_error.h"

#include <gtest/gtest.h>

namespace dbhost::store::server {
namespace {

const ServerPlace kPlace{"SHOP", "postgresql://ann@db/shop?schema=m1", "ann"};

TEST(ServerErrorText, TheSqlstateDecidesTheWords) {
  struct Case {
    // 08006 and 57P01 share one wording, which names the table where there is one and says "it"
    // otherwise.
    std::string state, table, message;
  } cases[] = {
      {"42501", "MAIL.DB", "the role ann has no right to do this on table MAIL.DB of alias SHOP: the owner of the schema can grant it"},
      {"3F000", "", "the schema of alias SHOP (postgresql://ann@db/shop?schema=m1) does not exist"},
      {"42P01", "MAIL.DB", "table MAIL.DB of alias SHOP does not exist"},
      {"08006", "MAIL.DB", "lost the connection to the server of alias SHOP (postgresql://ann@db/shop?schema=m1) while "
                           "working on table MAIL.DB of alias SHOP; nothing of the operation was kept"},
      {"57P01", "", "lost the connection to the server of alias SHOP (postgresql://ann@db/shop?schema=m1) while "
                    "working on it; nothing of the operation was kept"},
      {"55P03", "MAIL.DB", "table MAIL.DB of alias SHOP is locked by another connection; try again when it has finished"},
      {"XX000", "", "the server of alias SHOP (postgresql://ann@db/shop?schema=m1) refused the operation"},
  };
  for (const auto& c : cases) {
    const ServerError error = statementError(kPlace, c.table, c.state, "");
    EXPECT_EQ(error.what(), c.message) << c.state;
    EXPECT_EQ(error.sqlstate(), c.state);
  }
  // 22001 gets the same general refusal as XX000 above, with the server's own text added in
  // brackets.
  EXPECT_EQ(std::string(statementError(kPlace, "T.DB", "22001", "value too long").what()),
            "the server of alias SHOP (postgresql://ann@db/shop?schema=m1) refused the operation on table T.DB of "
            "alias SHOP [server: value too long]");
}

TEST(ServerErrorText, TheDriversTextIsShownOnOneLineWithoutThePassword) {
  // The inner newline becomes one space, the trailing ones go, the double space after FATAL:
  // stays, and both copies of the password are masked.
  EXPECT_EQ(shownDetail("connection failed:\nFATAL:  role \"x\" with password pw-77 pw-77\n\n", "pw-77"),
            "connection failed: FATAL:  role \"x\" with password (password) (password)");
  EXPECT_EQ(shownDetail("no secret here\n", ""), "no secret here");
}

}  // namespace
}  // namespace dbhost::store::server

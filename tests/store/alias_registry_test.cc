// Aliases kept in the private directory across registries (commands).
#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

TEST(AliasRegistry, AliasesPersistAndAreFoundWithoutRegardToCase) {
  ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  {
    AliasRegistry first(scratch.path() / "priv");
    first.add("Work", "standard", scratch.path() / "a");
    first.add("OTHER", "Standard", scratch.path() / "b");
    first.add("work", "STANDARD", scratch.path() / "b");  // redefined
  }
  AliasRegistry later(scratch.path() / "priv");
  EXPECT_EQ(later.find("WORK"), fs::canonical(scratch.path() / "b"));
  EXPECT_EQ(later.find("other"), fs::canonical(scratch.path() / "b"));
  EXPECT_EQ(later.find("nope"), std::nullopt);
  EXPECT_EQ(later.find("priv"), fs::canonical(scratch.path() / "priv"));

  // One line per alias, NAME\tTYPE\tPATH, and no temporary file left.
  const std::string text = readBytes(scratch.path() / "priv" / "aliases");
  EXPECT_EQ(text, "WORK\tStandard\t" + fs::canonical(scratch.path() / "b").string() + "\nOTHER\tStandard\t" +
                      fs::canonical(scratch.path() / "b").string() + "\n");
  for (const auto& e : fs::directory_iterator(scratch.path() / "priv")) {
    EXPECT_EQ(e.path().filename(), "aliases");
  }
}

TEST(AliasRegistry, DefiningAnAliasAsItStandsWritesNothing) {
  ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  AliasRegistry registry(scratch.path() / "priv");
  registry.add("WORK", "Standard", scratch.path() / "a");
  const fs::path file = scratch.path() / "priv" / "aliases";
  // Replaced by something that is not an alias file: a rewrite would show.
  writeBytes(file, readBytes(file) + "# kept\n");
  registry.add("work", "Standard", scratch.path() / "a" / ".");
  EXPECT_NE(readBytes(file).find("# kept"), std::string::npos);
  EXPECT_EQ(registry.find("WORK"), fs::canonical(scratch.path() / "a"));
}

TEST(AliasRegistry, RejectsBadTypeMissingDirectoryBadNameAndPriv) {
  ScratchDir scratch;
  AliasRegistry aliases(scratch.path() / "priv");
  EXPECT_THROW(aliases.add("WORK", "Network", scratch.path()), Error);
  EXPECT_THROW(aliases.add("WORK", "Standard", scratch.path() / "missing"), Error);
  EXPECT_THROW(aliases.add("W K", "Standard", scratch.path()), Error);
  EXPECT_THROW(aliases.add("priv", "Standard", scratch.path()), Error);
  EXPECT_EQ(aliases.find("WORK"), std::nullopt);
}

TEST_F(StoreTest, ResolveUsesAliasesAndDefaultAlias) {
  EXPECT_EQ(catalog().resolve(":work:mail.db"), fs::canonical(work()) / "MAIL.DB");
  EXPECT_EQ(catalog().resolve("mail"), fs::canonical(work()) / "MAIL.DB");
  EXPECT_EQ(catalog().resolve(":PRIV:changed.db"), aliases().privDir() / "CHANGED.DB");
  EXPECT_EQ(catalog().resolve("x/names.db", "WORK", /*allowPath=*/true), fs::path("x/names.db"));
  try {
    catalog().resolve(":NOPE:MAIL.DB");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("NOPE"), std::string::npos) << e.what();
  }
  // isTable never throws for an undefined alias.
  EXPECT_FALSE(catalog().isTable(":NOPE:MAIL.DB"));
  EXPECT_FALSE(catalog().isTable(":WORK:MAIL.DB"));
}

}  // namespace
}  // namespace dbhost::store::testing

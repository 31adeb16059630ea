// Tables reached through their locations: one store per folder, whatever
// names it; what a folder lists as its tables; server aliases read and
// kept, and their tables no files.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbhost/error.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

// The message of what `run` throws; empty when it throws nothing.
template <typename Run>
std::string thrown(Run run) {
  try {
    run();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

TEST_F(StoreTest, AnAliasAndAPathIntoItsFolderReachOneStore) {
  makeTable("MAIL.DB", addressSchema(), {{"Ann", "1 Elm", "12345"}});
  const TableLocation byAlias = catalog().resolve(":work:mail.db");
  const TableLocation byPath = catalog().resolve((fs::canonical(work()) / "mail.db").string(), "WORK", true);
  EXPECT_EQ(&byAlias.store(), &byPath.store());  // one lock table and one schema cache for the folder
  EXPECT_EQ(byAlias.name(), "MAIL.DB");
  EXPECT_EQ(byAlias.displayName(), ":work:mail.db");
  ASSERT_NE(byAlias.store().folder(), nullptr);
  EXPECT_EQ(byAlias.store().where(), fs::canonical(work()).string());
  // A cursor opened by location is named as the table was asked for.
  EXPECT_EQ(catalog().openCursor(byAlias)->tableName(), ":work:mail.db");
  EXPECT_EQ(catalog().openCursor(byPath)->recordCount(), 1);
}

TEST_F(StoreTest, AFolderListsItsTablesButNotTheFilesBesideThem) {
  makeTable("MAIL.DB", addressSchema());
  makeTable("names.db", addressSchema());
  for (const char* beside : {"MAIL.DB-journal", "MAIL.DB-wal", "MAIL.DB-shm", ".dbhost.work", ".NAMES.DB.1.partial"}) {
    writeBytes(work() / beside, "");
  }
  fs::create_directories(work() / "SUB.DB");
  std::vector<std::string> listed = catalog().resolve(":WORK:MAIL.DB").store().list();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"MAIL.DB", "NAMES.DB"}));
}

// A server's address may carry a password: it is refused, and never repeated.
TEST_F(StoreTest, AServerAddressWithAPasswordIsRefusedWithoutRepeatingIt) {
  for (const char* address : {"postgresql://ann:s3cret@db.example/mail?schema=s", "POSTGRES://ann:s3cret@db/mail?schema=s",
                              "postgresql://ann@db/mail?schema=s&password=s3cret"}) {
    const std::string text = thrown([&] { aliases().add("SRV", "Standard", address); });
    EXPECT_NE(text.find("holds a password"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
  EXPECT_NE(thrown([&] { aliases().add("SRV", "Standard", "postgresql://ann@db/mail"); }).find("names no schema"),
            std::string::npos);
  EXPECT_EQ(aliases().find("SRV"), std::nullopt);

  // One that reached the aliases file another way is refused where it is used.
  writeBytes(aliases().privDir() / "aliases", "SRV\tStandard\tpostgresql://ann:s3cret@db/mail?schema=s\n");
  AliasRegistry later(aliases().privDir());
  Catalog catalog(later);
  for (const auto& use : {std::function<void()>([&] { catalog.resolve(":SRV:MAIL.DB"); }),
                          std::function<void()>([&] { catalog.isTable(":SRV:MAIL.DB"); })}) {
    const std::string text = thrown(use);
    EXPECT_NE(text.find("alias SRV: the server address of the alias holds a password"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

// A store of another kind than a folder: it has no files to give.
class FilelessStore final : public TableStore {
 public:
  std::string where() const override { return "elsewhere"; }
  std::string placeOf(const std::string& name) const override { return "elsewhere/" + name; }
  std::string locate(const std::string& name) const override { return name; }
  bool exists(const std::string&) const override { return true; }
  std::vector<std::string> list() const override { return {"MAIL.DB"}; }
  Schema schema(const std::string&, bool) const override { return {}; }
  void rememberWritten(const std::string&, const Schema&, bool) const override {}
  void create(const std::string&, const Schema&) override {}
  void remove(const std::string&) override {}
  void sort(const std::string&, const std::vector<std::string>&) override {}
  std::unique_ptr<Cursor> openCursor(const std::string&, std::string) override { return nullptr; }
  void lockForRead() const override {}
  void lockForWrite() const override {}
  WorkMark workMark() const override { return {}; }
  void markWork(WorkState, std::string_view) override {}
  bool clearWorkMark() override { return false; }
};

// The callers that work on a table's file refuse a table that has none,
// naming the operation and the table as it was asked for.
TEST_F(StoreTest, AWayThatNeedsATableFileRefusesAStoreWithoutFiles) {
  FilelessStore elsewhere;
  const TableLocation table(elsewhere, "MAIL.DB", ":SRV:MAIL.DB");
  const std::string text = thrown([&] { catalog().folderOf(table, "import into"); });
  EXPECT_EQ(text.rfind("import into :SRV:MAIL.DB: the table is not a file in a folder", 0), 0u) << text;
  EXPECT_EQ(&catalog().folderOf(catalog().resolve(":WORK:MAIL.DB"), "import into"),
            catalog().resolve(":WORK:MAIL.DB").store().folder());
}

// A server alias is kept with its scheme in lower case, and names no
// folder: a caller that needs a table's file is told the table is on the
// server, in so many words.
TEST_F(StoreTest, AServerAliasIsKeptAndItsTablesAreNoFiles) {
  aliases().add("SRV", "Standard", "POSTGRESQL://ann@db.example/mail?schema=s1");
  EXPECT_EQ(aliases().find("SRV")->string(), "postgresql://ann@db.example/mail?schema=s1");
  EXPECT_TRUE(catalog().isServerAlias("srv"));
  EXPECT_FALSE(catalog().isServerAlias("WORK"));
  const TableLocation table = catalog().resolve(":SRV:mail.db");  // no connection is made
  EXPECT_EQ(table.name(), "MAIL.DB");
  EXPECT_EQ(table.store().folder(), nullptr);
  EXPECT_EQ(table.store().placeOf("MAIL.DB"), "MAIL.DB in postgresql://ann@db.example/mail?schema=s1");
  const std::string query = thrown([&] { catalog().resolveFile(":SRV:MAIL.DB"); });
  EXPECT_NE(query.find("server alias SRV"), std::string::npos) << query;
  EXPECT_NE(query.find(kServerTableNoFile), std::string::npos) << query;
}

}  // namespace
}  // namespace dbhost::store::testing

// Table files: create (like + with, replacing), structure, delete, and files
// that are not tables of ours.
#include <gtest/gtest.h>

#include <random>

#include "dbhost/error.h"
#include "store/table_format.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

using TableFile = StoreTest;

// Takes the structure from an existing table's file, extends it and creates a second table from
// it. Only the structure is carried over: the source has a record, the new table must have none.
TEST_F(TableFile, CreateLikeWithKeepsSourceFieldsThenAddsListedOnes) {
  const Schema names = {{"Name", FieldType::alpha(30)}, {"Extra", FieldType::number()}, {"Zip", FieldType::alpha(10)}};
  makeTable("NAMES.DB", names, {{"Ann", "1", "12345"}});
  // create MAIL like NAMES with Zip5 : "A5", Zip3 : "A3"
  Schema mail = catalog().schema(catalog().locationOfFile(table("names.db")));
  // Appending keeps the source fields first and in their order, which the indexes below rely on.
  // The lower-case "a3" must parse to the same type as "A3".
  mail.push_back({"Zip5", FieldType::parse("A5")});
  mail.push_back({"Zip3", FieldType::parse("a3")});
  catalog().create(catalog().locationOfFile(table("mail.db")), mail);

  const Schema made = catalog().schema(catalog().locationOfFile(table("MAIL.DB")));
  // An ASSERT, because made[3] and made[4] would be read out of range if fields were missing.
  ASSERT_EQ(made.size(), 5u);
  EXPECT_EQ(made[0], names[0]);
  EXPECT_EQ(made[1], names[1]);
  EXPECT_EQ(made[2], names[2]);
  EXPECT_EQ(made[3], (Field{"Zip5", FieldType::alpha(5)}));
  EXPECT_EQ(made[4], (Field{"Zip3", FieldType::alpha(3)}));
  // The table was created as mail.db, yet it is one file, MAIL.DB, whichever case is asked for. A
  // bare MAIL, with neither alias nor extension, must lead to it as well.
  EXPECT_TRUE(catalog().isTable(":WORK:mail.db"));
  EXPECT_TRUE(catalog().isTable("MAIL"));
  EXPECT_EQ(catalog().openCursor(catalog().locationOfFile(table("MAIL.DB")), "MAIL.DB")->recordCount(), 0);
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"MAIL.DB", "NAMES.DB"}));
}

TEST_F(TableFile, CreateReplacesAnExistingTable) {
  const auto file = makeTable("CATEGORY.DB", {{"Cat", FieldType::alpha(1)}}, {{"1"}, {"2"}});
  // Creating over a table does not merge with it: the two old records go, although the field Cat
  // is in both structures.
  catalog().create(catalog().locationOfFile(file), {{"Cat", FieldType::alpha(1)}, {"Postage", FieldType::money()}});
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(file)).size(), 2u);
  EXPECT_EQ(catalog().openCursor(catalog().locationOfFile(file), "CATEGORY.DB")->recordCount(), 0);
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"CATEGORY.DB"}));
  EXPECT_EQ(integrity(file), "ok");
}

// The structure read once is kept only while the file stays the same file:
// one changed by another program, replaced, or damaged since is read again.
TEST_F(TableFile, AStructureReadBeforeIsReadAgainOnceTheFileChanges) {
  const auto file = makeTable("CAT.DB", {{"Cat", FieldType::alpha(1)}}, {{"1"}});
  // This first read gives the catalog a structure to keep; without it the later reads would not
  // show that a kept one is dropped.
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(file)).size(), 1u);
  {
    // Opened directly, past the catalog, so nothing tells the catalog of the change and it has to
    // notice from the file itself. The block closes this connection before the next read.
    Database other(file, Database::Mode::ReadWrite);  // another program, in place
    // The column and its row in _dbhost_fields go in together, in one transaction, since a table
    // whose two parts disagree is refused as not a dbhost table.
    other.exec("BEGIN; ALTER TABLE records ADD COLUMN \"Quantity\" REAL;"
               "INSERT INTO _dbhost_fields VALUES(2, 'Quantity', 'N'); COMMIT");
  }
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(file)), (Schema{{"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::number()}}));
  catalog().create(catalog().locationOfFile(file), {{"Zip3", FieldType::alpha(3)}});  // replaced, by rename
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(file)), (Schema{{"Zip3", FieldType::alpha(3)}}));
  // Overwrites the file at the same path. The read must then throw and not answer with the Zip3
  // structure it returned a moment ago.
  writeBytes(file, "not a table any more");
  EXPECT_THROW(catalog().schema(catalog().locationOfFile(file)), Error);
}

TEST_F(TableFile, CreateRejectsBadStructures) {
  // In order: no fields at all, two names that differ only in case, an empty name, the name of the
  // records table's own _pos column, a line break in a name, bytes that are not UTF-8, and a name
  // of 129 characters.
  const Schema bad[] = {
      {},
      {{"Zip", FieldType::alpha(5)}, {"ZIP", FieldType::number()}},
      {{"", FieldType::alpha(5)}},
      {{"_pos", FieldType::number()}},
      {{"a\nb", FieldType::number()}},
      {{std::string("\xff\xfe"), FieldType::number()}},
      {{std::string(129, 'x'), FieldType::number()}},
  };
  for (const auto& schema : bad) {
    EXPECT_THROW(catalog().create(catalog().locationOfFile(table("BAD.DB")), schema), Error);
  }
  // The rejected structures must leave no trace, neither BAD.DB nor a partial file.
  EXPECT_EQ(filesInWork(), std::vector<std::string>{});
  // Odd but valid names are quoted, never spliced.
  const Schema odd = {{"a\"b", FieldType::alpha(3)}, {"x'); DROP TABLE records; --", FieldType::number()}};
  catalog().create(catalog().locationOfFile(table("ODD.DB")), odd);
  // The first name holds the double quote that encloses SQL names, the second a whole statement.
  // Getting both back unchanged shows that they were stored as names and that the records table is
  // still there.
  EXPECT_EQ(catalog().schema(catalog().locationOfFile(table("ODD.DB"))), odd);
}

TEST_F(TableFile, DeleteRemovesTheFileAndLeavesNoSideFiles) {
  const auto file = makeTable("ZC1.DB", {{"Zip5", FieldType::alpha(5)}}, {{"12345"}});
  {
    // The block ends the cursor before the file is listed and removed.
    auto c = catalog().openCursor(catalog().locationOfFile(file), "ZC1.DB");
    c->edit();
    c->set("Zip5", std::string("54321"));
    c->endEdit();
  }
  EXPECT_EQ(filesInWork(), std::vector<std::string>{"ZC1.DB"});  // no -journal after a posted change
  catalog().remove(catalog().resolve(":WORK:zc1.db"));
  EXPECT_EQ(filesInWork(), std::vector<std::string>{});
  EXPECT_FALSE(catalog().isTable(":WORK:ZC1.DB"));
  try {
    // A second removal of the same table must be an error that names it, not a silent success.
    // FAIL() is reached only if remove returned.
    catalog().remove(catalog().locationOfFile(file));
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("ZC1.DB"), std::string::npos) << e.what();
  }
}

// Files that are not dbhost tables: each gives a clear error naming the
// table, and the file is left exactly as it was.
TEST_F(TableFile, BadFilesAreClearErrorsAndStayUnchanged) {
  const auto good = makeTable("GOOD.DB", addressSchema(), {});
  {
    auto c = catalog().openCursor(catalog().locationOfFile(good), "GOOD.DB");
    c->edit();
    // After each insert the cursor is no longer at the end, so the inner loop steps past the new
    // record and the next one is appended behind it.
    for (int i = 0; i < 3000; ++i) {  // enough records for several pages
      while (!c->eof()) c->next();
      c->insertBeforeRecord();
      c->set("Name", std::string("Name ") + std::to_string(i));
    }
    c->endEdit();
  }
  const std::string goodBytes = readBytes(good);
  // Makes sure that TRUNC.DB, the first half of these bytes, is a real case: more than 8192 bytes,
  // so it still begins with a SQLite header but lacks the later pages.
  ASSERT_GT(goodBytes.size(), 16384u);

  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string random(8192, '\0');
  for (char& ch : random) ch = static_cast<char>(rng());

  // EMPTY.DB needs a check of its own, as SQLite opens a file of no bytes as a valid empty
  // database.
  std::vector<std::pair<std::string, std::string>> files = {
      {"RANDOM.DB", random},
      {"TRUNC.DB", goodBytes.substr(0, goodBytes.size() / 2)},
      {"EMPTY.DB", ""},
      {"TEXT.DB", "Name,Zip\nAnn,12345\n"},
  };
  for (const auto& [name, bytes] : files) writeBytes(work() / name, bytes);
  {
    // A sound SQLite file that even has a records table with _pos, but no _dbhost_fields to
    // describe it.
    Database foreign(work() / "FOREIGN.DB", Database::Mode::Create);
    foreign.exec("CREATE TABLE records(_pos INTEGER PRIMARY KEY, Name TEXT); INSERT INTO records VALUES(1, 'x')");
  }
  {
    // Our structure tables, but a records table that disagrees with them.
    catalog().create(catalog().locationOfFile(work() / "SKEW.DB"), addressSchema());
    Database skew(work() / "SKEW.DB", Database::Mode::ReadWrite);
    // _dbhost_fields still lists Amount after this, so the two parts contradict each other.
    skew.exec("ALTER TABLE records DROP COLUMN \"Amount\"");
  }
  // These two were made by SQLite, not from given bytes, so their contents are read back here as
  // what must remain. Both connections have been closed by then.
  files.emplace_back("FOREIGN.DB", readBytes(work() / "FOREIGN.DB"));
  files.emplace_back("SKEW.DB", readBytes(work() / "SKEW.DB"));

  for (const auto& [fileName, bytes] : files) {
    const std::string name = fileName;  // a lambda of clang 14 cannot capture a structured binding
    SCOPED_TRACE(name);
    const auto file = work() / name;
    // Passes only if the operation throws an Error whose text has both the file name and the words
    // "not a dbhost table"; a bare SQLite message would fail.
    auto expectClear = [&](auto&& operation) {
      try {
        operation();
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(name), std::string::npos) << what;
        EXPECT_NE(what.find("not a dbhost table"), std::string::npos) << what;
      }
    };
    // Reading the structure, opening a cursor and sorting must each refuse the file. The byte
    // comparison follows all three, so a change made by any of them shows.
    expectClear([&] { catalog().schema(catalog().locationOfFile(file)); });
    expectClear([&] { catalog().openCursor(catalog().locationOfFile(file), name); });
    expectClear([&] { catalog().sort(catalog().locationOfFile(file), {"Name"}); });
    EXPECT_EQ(readBytes(file), bytes);
  }
  EXPECT_EQ(readBytes(good), goodBytes);
  // The four written files, FOREIGN.DB and SKEW.DB make six, and GOOD.DB is the one added. The
  // lock file is not counted by filesInWork.
  EXPECT_EQ(filesInWork().size(), files.size() + 1);  // no partial or journal file left
}

}  // namespace
}  // namespace dbhost::store::testing

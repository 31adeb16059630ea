// The record cursor: walking, reading and writing fields, posting, and
// insertBeforeRecord at the first, a middle and the end position; on both
// kinds of store, a folder's table file (searched plainly and with the maps)
// and a server's table (on the test server, skipped without one).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dbhost/error.h"
#include "store/table_cursor.h"
#include "store/table_format.h"
#include "either_store.h"

namespace dbhost::store::testing {
namespace {

class CursorTest : public EitherStore {
 protected:
  Schema schema() { return {{"Name", FieldType::alpha(20)}, {"Address", FieldType::alpha(20)}}; }

  // A table MAIL.DB of n records named "R1".."Rn", sorted so positions are i * kPosStep.
  void numbered(int n) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({"R" + std::to_string(i), ""});
    make("MAIL.DB", schema(), rows);
    catalog().sort(at("MAIL.DB"), {"Address"});  // all blank: keeps the order, spaces positions evenly
  }
};

TEST_P(CursorTest, WalksRecordsInOrderAcrossBatches) {
  numbered(300);  // more than one fetch batch
  auto c = open("MAIL.DB", ":WORK:mail.db");
  EXPECT_EQ(c->recordCount(), 300);
  EXPECT_EQ(c->tableName(), ":WORK:mail.db");
  int seen = 0;
  c->scan([&](Cursor& cur) {
    ++seen;
    EXPECT_EQ(cur.get("name"), Value(std::string("R" + std::to_string(seen))));
  });
  EXPECT_EQ(seen, 300);
  EXPECT_TRUE(c->eof());
  EXPECT_FALSE(c->next());
  EXPECT_TRUE(c->first());
  EXPECT_EQ(c->get("NAME"), Value(std::string("R1")));
}

TEST_P(CursorTest, EmptyTableOpensPastTheEnd) {
  make("E.DB", schema());
  auto c = open("E.DB");
  EXPECT_TRUE(c->eof());
  EXPECT_FALSE(c->first());
  EXPECT_EQ(c->recordCount(), 0);
  EXPECT_THROW(c->get("Name"), Error);
}

TEST_P(CursorTest, WrongFieldNameNamesTableAndField) {
  numbered(1);
  auto c = open("MAIL.DB", ":WORK:MAIL.DB");
  for (auto op : {+[](Cursor& cur) { cur.get("Nmae"); }, +[](Cursor& cur) {
         cur.edit();
         cur.set("Nmae", std::string("x"));
       }}) {
    try {
      op(*c);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Nmae"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(":WORK:MAIL.DB"), std::string::npos) << e.what();
    }
  }
}

TEST_P(CursorTest, EditPostsOnEndEditAndSetWithoutEditThrows) {
  numbered(3);
  {
    auto c = open("MAIL.DB");
    EXPECT_THROW(c->set("Name", std::string("x")), Error);
    c->next();
    c->edit();
    c->set("Name", std::string("Twenty characters ok"));
    EXPECT_EQ(c->get("Name"), Value(std::string("Twenty characters ok")));  // the cursor sees its change
    c->endEdit();
    c->next();
    c->edit();
    c->set("Address", std::string("kept by close"));
    c->close();  // an edit not ended is posted
    c->close();  // idempotent
  }
  EXPECT_EQ(column("MAIL.DB", "Name"), (std::vector<std::string>{"R1", "Twenty characters ok", "R3"}));
  EXPECT_EQ(column("MAIL.DB", "Address"), (std::vector<std::string>{"", "", "kept by close"}));
  expectSound("MAIL.DB");
}

// Two cursors that read a record before either posted, each changing a
// field of its own: both changes are kept, since a post writes only the
// fields its edit set.
TEST_P(CursorTest, TwoCursorsChangingOtherFieldsOfOneRecordKeepBothChanges) {
  numbered(2);
  auto one = open("MAIL.DB");
  auto other = open("MAIL.DB");
  one->edit();
  one->set("Name", std::string("by one"));
  one->endEdit();
  other->edit();
  other->set("Address", std::string("by other"));
  other->endEdit();
  one->close();
  other->close();
  EXPECT_EQ(column("MAIL.DB", "Name"), (std::vector<std::string>{"by one", "R2"}));
  EXPECT_EQ(column("MAIL.DB", "Address"), (std::vector<std::string>{"by other", ""}));
}

// A set that fails drops the edit: an inserted record is not made, a changed
// one keeps what it had, and the cursor stands where it stood.
TEST_P(CursorTest, AFailedSetLeavesTheTableAsItWas) {
  struct Case {
    const char* label;
    bool insert;
    bool atEnd;
    const char* field;
    Value value;
    const char* message;  // a fragment of the error
  };
  const std::vector<Case> cases = {
      {"text too long for an alpha field", true, false, "Name", std::string("123456789012345678901"),
       "21 characters long; the field holds at most 20"},
      {"text into a number field", true, false, "Count", std::string("many"), "not a number"},
      {"at the end", true, true, "Count", std::string("many"), "not a number"},
      {"an existing record", false, false, "Count", std::string("many"), "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    make("T.DB", {{"Name", FieldType::alpha(20)}, {"Count", FieldType::number()}},
                                {{"R1", "1"}, {"R2", "2"}});
    {
      auto cur = open("T.DB");
      if (c.atEnd) cur->next();
      cur->next();
      cur->edit();
      if (c.insert) cur->insertBeforeRecord();
      cur->set("Name", std::string("changed"));
      try {
        cur->set(c.field, c.value);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("T.DB"), std::string::npos) << e.what();
      }
      EXPECT_EQ(cur->eof(), c.atEnd);
      if (!c.atEnd) {
        EXPECT_EQ(cur->get("Name"), Value(std::string("R2")));
      }
      EXPECT_THROW(cur->set("Name", std::string("x")), Error);  // no longer editing
      cur->close();
    }
    EXPECT_EQ(column("T.DB", "Name"), (std::vector<std::string>{"R1", "R2"}));
    expectSound("T.DB");
  }
}

TEST_P(CursorTest, ReadingPastTheLastRecordSaysSoInTheTablesTerms) {
  make("RATE.DB", schema());
  auto c = open("RATE.DB", ":WORK:RATE.DB");
  try {
    c->get("Name");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "table :WORK:RATE.DB has no record to read Name from: the table is empty, or every record was read");
  }
}

TEST_P(CursorTest, InsertBeforeFirstMiddleAndEndKeepsOtherPositions) {
  numbered(3);
  const auto before = positions("MAIL.DB");
  ASSERT_EQ(before, (std::vector<std::int64_t>{kPosStep, 2 * kPosStep, 3 * kPosStep}));
  {
    auto cursor = open("MAIL.DB");
    Cursor& c = *cursor;
    c.edit();
    c.insertBeforeRecord();  // before R1, the first record
    c.set("Name", std::string("first"));
    c.endEdit();
    EXPECT_EQ(c.get("Name"), Value(std::string("first")));
    EXPECT_EQ(positionOf(c), kPosStep / 2);
    ASSERT_TRUE(c.next());  // moves to the record that was current before
    EXPECT_EQ(c.get("Name"), Value(std::string("R1")));
    ASSERT_TRUE(c.next());
    EXPECT_EQ(c.get("Name"), Value(std::string("R2")));
    c.edit();
    c.insertBeforeRecord();  // between R1 and R2
    c.set("Name", std::string("middle"));
    c.endEdit();
    EXPECT_EQ(positionOf(c), kPosStep + kPosStep / 2);
    EXPECT_TRUE(c.next());
    EXPECT_EQ(c.get("Name"), Value(std::string("R2")));
    while (c.next()) {
    }
    c.edit();
    c.insertBeforeRecord();  // past the end: appended
    c.set("Name", std::string("end"));
    c.endEdit();
    EXPECT_EQ(positionOf(c), 4 * kPosStep);
    EXPECT_FALSE(c.next());
  }
  EXPECT_EQ(column("MAIL.DB", "Name"), (std::vector<std::string>{"first", "R1", "middle", "R2", "R3", "end"}));
  const auto after = positions("MAIL.DB");
  // The three old records kept their positions: nothing was renumbered.
  EXPECT_EQ(after[1], before[0]);
  EXPECT_EQ(after[3], before[1]);
  EXPECT_EQ(after[4], before[2]);
  expectSound("MAIL.DB");
}

TEST_P(CursorTest, RepeatedInsertsAtOnePlaceStayInOrderAndRenumberOnlyWhenTheGapIsGone) {
  numbered(2);
  {
    auto cursor = open("MAIL.DB");
    Cursor& c = *cursor;
    c.next();  // on R2
    // Each insertion halves the gap ahead of R2: 32 fit without renumbering.
    for (int i = 0; i < 40; ++i) {
      c.edit();
      c.insertBeforeRecord();
      c.set("Name", std::string("S") + std::to_string(i));
      c.endEdit();
      ASSERT_TRUE(c.next());
      ASSERT_EQ(c.get("Name"), Value(std::string("R2"))) << i;
    }
  }
  std::vector<std::string> expected = {"R1"};
  for (int i = 0; i < 40; ++i) expected.push_back("S" + std::to_string(i));
  expected.push_back("R2");
  EXPECT_EQ(column("MAIL.DB", "Name"), expected);
  expectSound("MAIL.DB");
  // One renumbering, at the 33rd insertion, spaced the 34 records then in
  // the table kPosStep apart; the later insertions moved nothing.
  const auto after = positions("MAIL.DB");
  EXPECT_EQ(after.front(), kPosStep);
  EXPECT_EQ(after.back(), 34 * kPosStep);
}

TEST_P(CursorTest, TwoInsertionsAheadOfTheSameRecordKeepTheirOrder) {
  numbered(1);
  auto c = open("MAIL.DB");
  c->edit();
  c->insertBeforeRecord();
  c->set("Name", std::string("A"));
  c->insertBeforeRecord();  // posts A, then goes ahead of it
  c->set("Name", std::string("B"));
  c->endEdit();
  c->close();
  EXPECT_EQ(column("MAIL.DB", "Name"), (std::vector<std::string>{"B", "A", "R1"}));
}

// locate on either store: the first record in order whose fields hold all
// the values, blank matching blank and a text into a number field its
// number; none found leaves the cursor where it stood.
TEST_P(CursorTest, LocateFindsTheFirstInOrderOrLeavesTheCursor) {
  make("MAIL.DB", {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}, {"Cat", FieldType::alpha(1)},
                   {"Qty", FieldType::number()}, {"When", FieldType::parse("D")}},
       {{"a", "10001", "1", "1", "2020-01-02"},
        {"b", "10001", "2", "2", ""},
        {"c", "", "2", "", "2020-01-02"},
        {"d", "20002", "2", "5", ""}});
  struct Case {
    std::vector<FieldValue> conditions;
    const char* found;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {{{"zip", "10001"}}, "a"},
      {{{"Zip", "10001"}, {"CAT", "2"}}, "b"},
      {{{"Zip", ""}}, "c"},
      {{{"Qty", Value(std::monostate{})}}, "c"},
      {{{"Qty", "5.0"}}, "d"},
      {{{"When", ""}, {"Cat", "2"}}, "b"},
      {{{"When", "2020-01-02"}, {"Cat", "2"}}, "c"},
      {{{"Zip", "1000"}}, nullptr},
      {{{"Zip", "100011000110001"}}, nullptr},  // longer than the field: nothing holds it
  };
  auto c = open("MAIL.DB");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.found ? k.found : "none");
    ASSERT_TRUE(c->first());
    ASSERT_TRUE(c->next());  // on b
    EXPECT_EQ(c->locate(k.conditions), k.found != nullptr);
    EXPECT_EQ(c->get("Name"), Value(std::string(k.found ? k.found : "b")));
  }
  EXPECT_TRUE(c->locate({{"Cat", "2"}}));
  EXPECT_TRUE(c->next());  // the walk goes on from the found record
  EXPECT_EQ(c->get("Name"), Value(std::string("c")));
  EXPECT_THROW(c->locate({{"Qty", "many"}}), Error);
  EXPECT_THROW(c->locate({{"Nope", "x"}}), Error);
}

// Repeated searches on one set of fields while the cursor writes (how the
// separators are placed): each finds the first holder in order whatever
// came since, its own insertions ahead of the first holder, an update of a
// searched field, another cursor's posts on the table; and a record put
// ahead of the one found goes exactly there.
TEST_P(CursorTest, RepeatedLocatesFollowTheCursorsOwnAndOtherPosts) {
  make("MAIL.DB", {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(5)}, {"Cat", FieldType::alpha(1)}},
       {{"R1", "100", "1"}, {"R2", "100", "1"}, {"R3", "200", "1"}, {"R4", "200", "2"}, {"R5", "300", "2"},
        {"R6", "", "2"}});
  auto c = open("MAIL.DB");
  const auto found = [&](std::vector<FieldValue> at) {
    return c->locate(at) ? std::get<std::string>(c->get("Name")) : std::string("none");
  };
  const auto insertAhead = [&](const std::string& name, const std::string& zip, const std::string& cat) {
    c->edit();
    c->insertBeforeRecord();
    c->set("Name", name);
    c->set("Zip", zip);
    c->set("Cat", cat);
    c->endEdit();
  };
  EXPECT_EQ(found({{"Zip", "200"}, {"Cat", "1"}}), "R3");
  insertAhead("S1", "200", "1");
  EXPECT_EQ(found({{"Zip", "200"}, {"Cat", "1"}}), "S1");
  insertAhead("S2", "200", "1");
  EXPECT_EQ(found({{"Cat", "1"}, {"Zip", "200"}}), "S2");  // fields in another order: the same set
  EXPECT_EQ(found({{"Zip", ""}, {"Cat", "2"}}), "R6");
  insertAhead("S3", "", "3");
  catalog().commitGroups().commitAll();
  EXPECT_EQ(found({{"Zip", ""}, {"Cat", "2"}}), "R6");
  insertAhead("S4", "", "3");  // ahead of R6 again, after S3 was committed
  EXPECT_EQ(found({{"Zip", "300"}, {"Cat", "1"}}), "none");
  EXPECT_EQ(found({{"Zip", "100"}, {"Cat", "1"}}), "R1");
  c->edit();
  c->set("Zip", std::string("200"));
  c->endEdit();
  EXPECT_EQ(found({{"Zip", "100"}, {"Cat", "1"}}), "R2");
  EXPECT_EQ(found({{"Zip", "200"}, {"Cat", "1"}}), "R1");
  {
    auto other = open("MAIL.DB");
    other->edit();
    other->set("Zip", std::string("999"));  // R1, left in its open group
    other->endEdit();
    EXPECT_EQ(found({{"Zip", "200"}, {"Cat", "1"}}), "S2");
    EXPECT_EQ(found({{"Zip", "999"}, {"Cat", "1"}}), "R1");
    other->close();
  }
  c->close();
  EXPECT_EQ(column("MAIL.DB", "Name"), (std::vector<std::string>{"R1", "R2", "S2", "S1", "R3", "R4", "R5", "S3", "S4", "R6"}));
  EXPECT_EQ(column("MAIL.DB", "Zip"), (std::vector<std::string>{"999", "100", "200", "200", "200", "200", "300", "", "", ""}));
}

// A cursor that reads another table leaves the group of posts open (one
// commit for the posts of a whole scan, as when separators are placed from
// a list); its reading the posted table commits it.
TEST_P(CursorTest, ReadingAnotherTableLeavesTheGroupOpen) {
  numbered(3);
  make("LIST.DB", schema(), {{"L1", ""}, {"L2", ""}});
  auto committed = [&] { return this->committed("MAIL.DB"); };  // what a connection of its own sees
  auto writer = open("MAIL.DB");
  auto reader = open("LIST.DB");
  writer->edit();
  reader->scan([&](Cursor& r) {
    writer->insertBeforeRecord();
    writer->set("Name", r.get("Name"));
    writer->endEdit();
    writer->edit();
  });
  writer->endEdit();
  EXPECT_EQ(reader->recordCount(), 2);
  EXPECT_EQ(committed(), 3);  // both posts still in the open group
  auto sameTable = open("MAIL.DB");
  EXPECT_EQ(sameTable->recordCount(), 5);
  EXPECT_EQ(committed(), 5);
}

// Posts are committed in groups, but nobody in the process reads past one:
// a second cursor reading, a catalog operation and a lock taken for a query
// each commit what an open cursor has posted; a post that fails leaves the
// group's earlier posts.
TEST_P(CursorTest, PostsOfAnOpenCursorAreSeenByEveryLaterReaderInTheProcess) {
  numbered(3);
  auto counted = [&] { return committed("MAIL.DB"); };  // a connection of its own, as the windows open
  auto writer = open("MAIL.DB");
  auto insertFirst = [&](const std::string& name) {
    writer->first();
    writer->edit();
    writer->insertBeforeRecord();
    writer->set("Name", name);
    writer->endEdit();
  };
  insertFirst("A");
  auto reader = open("MAIL.DB");  // opening takes a lock: A is committed
  EXPECT_EQ(counted(), 4);
  EXPECT_EQ(reader->get("Name"), Value(std::string("A")));

  insertFirst("B");
  ASSERT_TRUE(reader->first());  // the reader's fetch commits the writer's group
  EXPECT_EQ(reader->get("Name"), Value(std::string("B")));
  EXPECT_EQ(reader->recordCount(), 5);

  insertFirst("C");
  catalog().schema(at("MAIL.DB"));  // as a query's checker does
  EXPECT_EQ(counted(), 6);

  insertFirst("D");
  catalog().lockForWrite(at("MAIL.DB"));  // as a query's runner does before it writes
  EXPECT_EQ(counted(), 7);

  // A failed post is undone alone: E stays, the update of a record that is
  // gone fails, and the table holds E but not the failed change. A server's
  // cursor sends its group when it is committed: the failure comes then,
  // with the group's posts since E's commit.
  insertFirst("E");
  writer->next();  // on D
  catalog().commitGroups().commitAll();
  removeBehind("MAIL.DB", "D");
  writer->edit();
  writer->set("Address", std::string("gone"));
  if (onServer()) {
    writer->endEdit();
    EXPECT_THROW(writer->close(), Error);
  } else {
    EXPECT_THROW(writer->endEdit(), Error);
    EXPECT_NO_THROW(writer->close());  // the failed edit was dropped: nothing is left to post
  }
  reader->close();
  EXPECT_EQ(column("MAIL.DB", "Name"), (std::vector<std::string>{"E", "C", "B", "A", "R1", "R2", "R3"}));
  EXPECT_EQ(column("MAIL.DB", "Address"), (std::vector<std::string>(7, "")));
  expectSound("MAIL.DB");
}

// While a cursor posts, its log is folded into the table file after each
// group commit, on a thread of its own: the file alone holds the committed
// posts before close(), another connection reads them meanwhile, and
// close() leaves every post and no side file.
TEST_P(CursorTest, TheLogIsFoldedIntoTheFileWhileTheCursorPosts) {
  if (onServer()) GTEST_SKIP() << "a table file's log";
  numbered(100);
  const fs::path file = table("MAIL.DB");
  auto cursor = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
  auto& writer = dynamic_cast<TableCursor&>(*cursor);
  int separators = 0;
  auto separate = [&](int count) {  // a separator ahead of each of the next `count` records
    for (int i = 0; i < count; ++i) {
      writer.edit();
      writer.insertBeforeRecord();
      writer.set("Name", "S" + std::to_string(++separators));
      writer.endEdit();
      ASSERT_TRUE(writer.next());
      ASSERT_TRUE(writer.next());
    }
  };
  for (int group = 0; group < 3; ++group) {
    separate(20);
    writer.commitGroup();
  }

  // The file without its log: a copy of it alone comes to hold the three
  // groups once the thread has folded them in.
  const fs::path copy = work().parent_path() / "copy" / "MAIL.DB";
  fs::create_directories(copy.parent_path());
  long long inFile = 0;
  for (int attempt = 0; attempt < 200 && inFile != 160; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    fs::remove(copy.string() + "-wal");
    fs::remove(copy.string() + "-shm");
    try {
      Database db(copy, Database::Mode::ReadOnly);
      Statement count = db.prepare("SELECT count(*) FROM records");
      if (count.step()) inFile = count.columnInt(0);
    } catch (const Error&) {
      // A copy taken in the middle of a checkpoint: taken again.
    }
  }
  EXPECT_EQ(inFile, 160);

  {
    auto reader = catalog().openCursor(catalog().locationOfFile(file), "MAIL.DB");
    EXPECT_EQ(reader->recordCount(), 160);
    EXPECT_EQ(reader->get("Name"), Value(std::string("S1")));
    Database other(file, Database::Mode::ReadOnly);
    Statement last = other.prepare("SELECT Name FROM records WHERE Name LIKE 'S%' ORDER BY _pos DESC LIMIT 1");
    ASSERT_TRUE(last.step());
    EXPECT_EQ(last.columnText(0), "S60");
  }
  separate(10);  // a group left open: close() commits it
  writer.close();
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"MAIL.DB"}));
  const auto names = column("MAIL.DB", "Name");
  ASSERT_EQ(names.size(), 170u);
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(names[2 * i], "S" + std::to_string(i + 1));
    EXPECT_EQ(names[2 * i + 1], "R" + std::to_string(i + 1));
  }
  expectSound("MAIL.DB");
}

// A cursor given no aids at all (no search aid, no folder of its log) is a
// whole cursor: its posts over several groups all reach the file, its
// searches see them, and close() folds the log in and leaves no side file.
TEST_F(StoreTest, ACursorWithoutAidsPostsAndSearchesAlone) {
  const auto file = makeTable("MAIL.DB", {{"Name", FieldType::alpha(20)}, {"Address", FieldType::alpha(20)}},
                              {{"R1", "a"}, {"R2", "b"}});
  {
    TableCursor c(Database(file, Database::Mode::ReadWrite), catalog().schema(catalog().locationOfFile(file)), "MAIL.DB", catalog().locks(),
                  catalog().commitGroups(), work(), /*writable=*/true);
    ASSERT_EQ(c.search(), nullptr);
    for (int group = 0; group < 3; ++group) {
      ASSERT_TRUE(c.locate({{"Address", "b"}}));
      c.edit();
      c.insertBeforeRecord();
      c.set("Name", "S" + std::to_string(group));
      c.set("Address", std::string("b"));
      c.endEdit();
      c.commitGroup();
      ASSERT_TRUE(c.locate({{"Address", "b"}}));
      EXPECT_EQ(c.get("Name"), Value("S" + std::to_string(group)));
    }
    c.edit();
    c.set("Address", std::string("c"));  // S2, left in the open group
    c.close();
  }
  // Each new record went ahead of the first holding b, the one before it.
  EXPECT_EQ(column(file, "Name"), (std::vector<std::string>{"R1", "S2", "S1", "S0", "R2"}));
  EXPECT_EQ(column(file, "Address"), (std::vector<std::string>{"a", "c", "b", "b", "b"}));
  EXPECT_EQ(filesInWork(), (std::vector<std::string>{"MAIL.DB"}));
  EXPECT_EQ(integrity(file), "ok");
}

DBHOST_BOTH_STORES(CursorTest);

}  // namespace
}  // namespace dbhost::store::testing

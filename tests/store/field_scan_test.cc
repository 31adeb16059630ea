// The scan of some fields: it sees what a whole scan sees of those fields,
// and while it visits, the cursor only reads them; on both kinds of store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbhost/error.h"
#include "either_store.h"

namespace dbhost::store::testing {
namespace {

class FieldScanTest : public EitherStore {
 protected:
  Schema schema() {
    return {{"Name", FieldType::alpha(20)}, {"Amount", FieldType::number()}, {"Zip", FieldType::alpha(10)}};
  }

  // n records: Name "R<i>", Amount i / 2 (blank for every seventh), Zip blank
  // for every fifth.
  void numbered(int n) {
    catalog().create(at("MAIL.DB"), schema());
    auto c = open("MAIL.DB");
    c->edit();
    for (int i = 1; i <= n; ++i) {
      while (!c->eof()) c->next();  // past the end: the new record goes last
      c->insertBeforeRecord();
      c->set("Name", std::string("R" + std::to_string(i)));
      if (i % 7 != 0) c->set("Amount", i / 2.0);
      if (i % 5 != 0) c->set("Zip", std::string(std::to_string(10000 + i)));
    }
    c->endEdit();
    c->close();
  }

  // Per record, the values of `fields` as a whole scan reads them.
  std::vector<std::vector<Value>> wholeScan(Cursor& c, const std::vector<std::string>& fields) {
    std::vector<std::vector<Value>> out;
    c.scan([&](Cursor& r) {
      out.emplace_back();
      for (const std::string& f : fields) out.back().push_back(r.get(f));
    });
    return out;
  }
};

TEST_P(FieldScanTest, SeesWhatAWholeScanSeesOfItsFieldsAcrossBatches) {
  numbered(2500);  // more than two of the scan's batches
  auto c = open("MAIL.DB");
  // A post in another cursor's open group is read too.
  auto other = open("MAIL.DB");
  other->edit();
  other->insertBeforeRecord();
  other->set("Name", std::string("Ahead"));
  other->endEdit();

  for (const std::vector<std::string>& fields :
       {std::vector<std::string>{"zip"}, {"Amount", "Name"}, {"Zip", "ZIP", "Amount"}}) {
    SCOPED_TRACE(fields.front());
    std::vector<std::vector<Value>> seen;
    c->scan(fields, [&](Cursor& r) {
      EXPECT_FALSE(r.eof());
      seen.emplace_back();
      for (const std::string& f : fields) seen.back().push_back(r.get(f));
    });
    EXPECT_TRUE(c->eof());
    ASSERT_EQ(seen.size(), 2501U);
    EXPECT_EQ(seen, wholeScan(*c, fields));
  }
  other->close();

  // An edit not ended is posted first.
  c->first();
  c->next();
  c->edit();
  c->set("Zip", std::string("ABCDE"));
  std::vector<std::string> firstTwo;
  c->scan({"Name", "Zip"}, [&](Cursor& r) {
    if (firstTwo.size() < 2) firstTwo.push_back(displayText(r.get("Name")) + "/" + displayText(r.get("Zip")));
  });
  EXPECT_EQ(firstTwo, (std::vector<std::string>{"Ahead/", "R1/ABCDE"}));
  c->close();
}

TEST_P(FieldScanTest, WhileItVisitsTheCursorOnlyReadsItsFields) {
  numbered(3);
  auto c = open("MAIL.DB");
  EXPECT_THROW(c->scan({"Zip", "Phone"}, [](Cursor&) { ADD_FAILURE() << "visited"; }), Error);

  int visits = 0;
  c->scan({"Zip"}, [&](Cursor& r) {
    ++visits;
    EXPECT_EQ(r.tableName(), "MAIL.DB");
    try {
      r.get("Name");
      ADD_FAILURE() << "read a field the scan does not read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Name"), std::string::npos) << e.what();
    }
    EXPECT_THROW(r.get("Phone"), Error);
    EXPECT_THROW(r.next(), Error);
    EXPECT_THROW(r.first(), Error);
    EXPECT_THROW(r.edit(), Error);
    EXPECT_THROW(r.locate({{"Zip", "10001"}}), Error);
    EXPECT_THROW(r.scan({"Zip"}, [](Cursor&) {}), Error);
    EXPECT_THROW(r.close(), Error);
  });
  EXPECT_EQ(visits, 3);

  // A visit that throws ends the scan; the cursor reads every field again.
  EXPECT_THROW(c->scan({"Zip"}, [](Cursor&) { throw Error("stop"); }), Error);
  EXPECT_TRUE(c->eof());
  ASSERT_TRUE(c->first());
  EXPECT_EQ(c->get("Name"), Value(std::string("R1")));
  EXPECT_TRUE(c->next());
  c->edit();
  c->set("Name", std::string("Second"));
  c->endEdit();
  c->close();
  EXPECT_EQ(column("MAIL.DB", "Name"), (std::vector<std::string>{"R1", "Second", "R3"}));
}

TEST_P(FieldScanTest, AnEmptyTableIsNotVisited) {
  numbered(0);
  auto c = open("MAIL.DB");
  c->scan({"Zip"}, [](Cursor&) { ADD_FAILURE() << "visited"; });
  EXPECT_TRUE(c->eof());
  c->close();
}

DBHOST_BOTH_STORES(FieldScanTest);

}  // namespace
}  // namespace dbhost::store::testing

// A read snapshot of a server store: the mark and the tables read under it
// stay as they were while another client rewrites the mark and replaces the
// tables; a writer's swap of a table the snapshot read waits for it to end;
// a table swapped in or removed after it began is refused, never read.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pg_test_server.h"
#include "store/read_snapshot.h"
#include "store/server/server_store.h"

namespace dbhost::store::server::testing {
namespace {

const Schema kFields = {{"Name", FieldType::alpha(10)}};

class ServerSnapshotTest : public ServerTest {
 protected:
  std::unique_ptr<ServerStore> store(CommitGroups& groups) const {
    return std::make_unique<ServerStore>("SHOP", ServerUri::parse(uri("dbhost_test")), groups);
  }
  // Makes `table` anew holding one record per name, in order.
  static void fill(ServerStore& into, const std::string& table, const std::vector<std::string>& names) {
    into.load(table, kFields, [&](RecordSink& sink) {
      for (const std::string& name : names) sink.add({Value(name)});
    });
  }
  // The names in `table`, in order, through a cursor.
  static std::vector<std::string> names(ServerStore& from, const std::string& table) {
    std::vector<std::string> out;
    std::unique_ptr<Cursor> cursor = from.openCursor(table, table);
    cursor->scan({"Name"}, [&](Cursor& record) { out.push_back(displayText(record.get("Name"))); });
    cursor->close();
    return out;
  }
  // Replaces both tables with the second run's records and marks it
  // finished, as a run would.
  static void secondRun(ServerStore& writer) {
    writer.markWork(WorkState::Unfinished, "RUN2");
    fill(writer, "A.DB", {"a2"});
    fill(writer, "B.DB", {"b2", "b2"});
    writer.markWork(WorkState::Finished, "RUN2");
  }
  void firstRun(ServerStore& writer) const {
    fill(writer, "A.DB", {"a1", "a1"});
    fill(writer, "B.DB", {"b1"});
    writer.markWork(WorkState::Finished, "RUN1");
    writer.releaseWriter();
  }
};

TEST_F(ServerSnapshotTest, ReadsStayAsTheyWereWhileAnotherClientReplaces) {
  CommitGroups readerGroups, writerGroups;
  auto reader = store(readerGroups), writer = store(writerGroups);
  firstRun(*writer);
  std::future<void> replaced;
  {
    ReadSnapshot snapshot(*reader);
    EXPECT_EQ(reader->workMark().work, "RUN1");
    EXPECT_EQ(names(*reader, "A.DB"), (std::vector<std::string>{"a1", "a1"}));
    EXPECT_EQ(reader->schema("B.DB", false).size(), 1u);
    // The mark is rewritten at once; the swap of A.DB, read here, waits.
    writer->markWork(WorkState::Unfinished, "RUN2");
    replaced = std::async(std::launch::async, [&] { secondRun(*writer); });
    EXPECT_EQ(replaced.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    {
      ReadSnapshot inner(*reader);  // nested: its end leaves the outer one open
    }
    EXPECT_EQ(reader->workMark().state, WorkState::Finished);
    EXPECT_EQ(reader->workMark().work, "RUN1");
    EXPECT_EQ(names(*reader, "A.DB"), (std::vector<std::string>{"a1", "a1"}));
    EXPECT_EQ(names(*reader, "B.DB"), (std::vector<std::string>{"b1"}));
  }
  replaced.get();  // the writer goes on once the snapshot has ended
  ReadSnapshot after(*reader);
  EXPECT_EQ(reader->workMark().work, "RUN2");
  EXPECT_EQ(names(*reader, "A.DB"), (std::vector<std::string>{"a2"}));
  EXPECT_EQ(names(*reader, "B.DB"), (std::vector<std::string>{"b2", "b2"}));
}

// A table not yet read when another client swaps it in would read empty
// under the snapshot (its records are newer than it): it is refused, and
// so is one removed since; the snapshot's other reads stay as they were.
TEST_F(ServerSnapshotTest, ATableSwappedInOrRemovedSinceIsRefused) {
  CommitGroups readerGroups, writerGroups;
  auto reader = store(readerGroups), writer = store(writerGroups);
  firstRun(*writer);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"replaced, then a cursor", [&] { fill(*writer, "A.DB", {"new"}); }, [&] { names(*reader, "A.DB"); }},
      {"replaced, then the structure", [&] { fill(*writer, "A.DB", {"newer"}); },
       [&] { reader->schema("A.DB", false); }},
      {"removed", [&] { writer->remove("B.DB"); }, [&] { names(*reader, "B.DB"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadSnapshot snapshot(*reader);
    EXPECT_EQ(reader->workMark().work, "RUN1");  // the snapshot's instant: before the change
    c.change();
    try {
      c.read();
      ADD_FAILURE() << "a table changed after the snapshot was read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("another command replaced table"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("run it again when that command has finished"), std::string::npos);
    }
  }
  // The failed read ended its snapshot whole: the connection reads on.
  EXPECT_EQ(names(*reader, "A.DB"), (std::vector<std::string>{"newer"}));
  EXPECT_FALSE(reader->exists("B.DB"));
}

}  // namespace
}  // namespace dbhost::store::server::testing

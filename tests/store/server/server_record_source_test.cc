// A window's records from a server table: pages forward and back from either
// end and from a position, each in order, and the count now and in the
// background.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pg_test_server.h"
#include "store/server/server_schema.h"
#include "store/server/server_store.h"
#include "ui/server_record_source.h"

namespace dbhost::store::server::testing {
namespace {

class ServerRecordSourceTest : public ServerTest {};

TEST_F(ServerRecordSourceTest, PagesGoBothWaysInOrderAndTheCountComes) {
  // Declared before the store that is given it, so it is destroyed after the store.
  CommitGroups groups;
  ServerStore store("SHOP", ServerUri::parse(uri("dbhost_test")), groups);
  const Schema schema = {{"Name", FieldType::alpha(10)}, {"Qty", FieldType::number()}};
  store.load("T.DB", schema, [](RecordSink& sink) {
    // Multiples of 7 get a blank quantity, so R7 is the first record with one.
    for (int i = 1; i <= 250; ++i) sink.add({Value("R" + std::to_string(i)), i % 7 ? Value(double(i)) : Value{}});
  });
  ui::ServerRecordSource source(store, "T.DB", ":SHOP:T.DB");
  EXPECT_EQ(source.schema().size(), 2u);
  auto names = [](const std::vector<ui::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.cells[0]);
    return out;
  };
  // Without a position, next starts at the first record and previous at the last; both give their
  // rows in table order.
  const auto head = source.next(std::nullopt, 3);
  EXPECT_EQ(names(head), (std::vector<std::string>{"R1", "R2", "R3"}));
  EXPECT_EQ(head[0].cells[1], "1");
  // The position itself is left out: after R3 come R4 and R5, so index 1 is R5.
  EXPECT_EQ(source.next(head.back().pos, 2)[1].cells[0], "R5");
  const auto tail = source.previous(std::nullopt, 3);
  EXPECT_EQ(names(tail), (std::vector<std::string>{"R248", "R249", "R250"}));
  // The page holds the two records nearest before R248, not the first two of the table.
  EXPECT_EQ(names(source.previous(tail.front().pos, 2)), (std::vector<std::string>{"R246", "R247"}));
  EXPECT_TRUE(source.next(tail.back().pos, 5).empty());
  EXPECT_EQ(source.previous(head.front().pos, 5).size(), 0u);
  // Asking for more rows than there are gives those that exist.
  EXPECT_EQ(source.next(std::nullopt, 1000).size(), 250u);
  EXPECT_EQ(source.next(std::nullopt, 7)[6].cells[1], "");  // blank

  EXPECT_EQ(source.count(), std::nullopt);
  source.startCounting();
  // Waits at most 500 times 10 ms, about 5 seconds, so a count that does not come fails the check
  // below instead of hanging the test.
  for (int i = 0; i < 500 && !source.count(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(source.count(), 250);
  EXPECT_EQ(source.countNow(), 250);

  try {
    // A missing table is refused when the source is made, and the message uses the name given as
    // the last argument.
    ui::ServerRecordSource missing(store, "NONE.DB", ":SHOP:NONE.DB");
    ADD_FAILURE() << "a window on a table that is not there";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open window on :SHOP:NONE.DB"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace dbhost::store::server::testing

// The schema's tables on the test server: every field type through COPY and
// through pages, tables made anew and swapped in, batched changes, sorting,
// and names that try to change the SQL.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pg_test_server.h"
#include "store/server/record_pages.h"
#include "store/server/server_records.h"
#include "store/server/server_schema.h"
#include "store/server/writer_lock.h"
#include "store/table_format.h"

namespace dbhost::store::server::testing {
namespace {

// Values are matched to fields by index, so the order here must stay that of the values in
// edgeRecords.
const Schema kAllTypes = {
    {"Name", FieldType::alpha(255)}, {"Zip", FieldType::alpha(5)}, {"Weight", FieldType::number()},
    {"Postage", FieldType::money()}, {"Count", FieldType::parse("I")}, {"Mailed", FieldType::parse("D")},
    {"Sent", FieldType::parse("L")},
};

// Records that reach the edges of each type; blank everywhere in the last.
std::vector<std::vector<Value>> edgeRecords() {
  // A width counted in bytes would refuse this text for a field of 255.
  const std::string longAlpha = std::string(254, 'x') + "\xc3\xa9";  // 255 characters, 256 bytes
  std::string everyAscii;  // every character but NUL, which no text holds
  // Tab, newline, carriage return and backslash have a meaning in COPY's text format, so one left
  // unescaped would split or change the record.
  for (int c = 1; c < 128; ++c) everyAscii += static_cast<char>(c);
  // The text \N in the fourth record is COPY's usual mark for null; it has to come back as text,
  // while the blanks of the last record come back blank.
  return {
      {everyAscii, std::string("1\t2\\"), 1e308, Money{-1}, std::int64_t{1}, Date::fromYmd(2000, 2, 29), false},
      {longAlpha, std::string("01234"), 0.1, Money{9'000'000'000'000'000'000}, std::int64_t{INT64_MAX},
       Date::fromYmd(9999, 12, 31), true},
      {std::string("tab\there\\back\nnew\rline"), std::string(" "), -1e-300, Money{-9'000'000'000'000'000'000},
       std::int64_t{INT64_MIN}, Date::fromYmd(1, 1, 1), false},
      {std::string("\\N"), std::string("  a  "), -0.0, Money{1}, std::int64_t{0}, Date::fromYmd(1970, 1, 1), true},
      {Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}},
  };
}

RecordFill fillWith(const std::vector<std::vector<Value>>& records) {
  // The records are captured by value, so the fill does not depend on how long the caller's list
  // lives.
  return [records](RecordSink& sink) {
    for (const auto& r : records) sink.add(r);
  };
}

// Takes the field list from the schema first and reads the records with it, so a table whose
// definition is refused throws before a record is read.
std::vector<Record> readAll(Connection& conn, const std::string& table) {
  ServerSchema schema(conn);
  const Schema fields = schema.fields(table);
  std::vector<Record> out;
  readRecords(conn, table, fields, [&](Record&& r) { out.push_back(std::move(r)); });
  return out;
}

// Gives one field's displayed text in record order: 1.0 becomes "1" and a blank becomes an empty
// string.
std::vector<std::string> column(const std::vector<Record>& records, size_t field) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(displayText(r.values[field]));
  return out;
}

// A writer on a schema: its connection, its lock and its tables.
struct Writer {
  // The lock and the schema are built from the member conn, not from the moved-from c, so conn
  // must stay declared first. Destruction runs the other way, which ends the lock while its
  // connection still exists. Tests that unpack a Writer also rely on the order conn, lock, schema.
  explicit Writer(Connection c) : conn(std::move(c)), lock(conn), schema(conn) {}
  Connection conn;
  WriterLock lock;
  ServerSchema schema;
};

class ServerTables : public ServerTest {};

// What the server holds of a table's definition in `conn`'s schema: each
// column's type, collation and nullability, and each constraint's
// definition, names aside.
std::string definition(Connection& conn, const std::string& table) {
  // The qualified name travels as a parameter and is cast to regclass, so the server looks the
  // table up in the right schema.
  const std::string rel = conn.qualified(table);
  std::string out;
  // Columns numbered 0 or below are the server's own and are left out. The left join keeps columns
  // without a collation, shown as "-"; a field Zip gives a line that starts "Zip text C".
  const Result columns = conn.exec(
      "SELECT a.attname || ' ' || format_type(a.atttypid, a.atttypmod) || ' ' || coalesce(co.collname, '-') || "
      "CASE WHEN a.attnotnull THEN ' not null' ELSE '' END FROM pg_attribute a LEFT JOIN pg_collation co "
      "ON co.oid = a.attcollation WHERE a.attrelid = $1::regclass AND a.attnum > 0 ORDER BY a.attnum",
      {rel});
  for (int r = 0; r < columns.rows(); ++r) out += std::string(columns.text(r, 0)) + "\n";
  // Sorted by the definition's text, so the order in which constraints were made does not matter
  // when two tables are compared.
  const Result constraints = conn.exec(
      "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = $1::regclass ORDER BY 1", {rel});
  for (int r = 0; r < constraints.rows(); ++r) out += std::string(constraints.text(r, 0)) + "\n";
  return out;
}

TEST_F(ServerTables, EveryTypeRoundTripsThroughCopyAndPages) {
  Writer w(connect());
  auto& [conn, lock, schema] = w;
  EXPECT_TRUE(schema.listTables().empty());
  schema.createTable(lock, "MAIL.DB", kAllTypes, fillWith(edgeRecords()));

  EXPECT_EQ(schema.listTables(), std::vector<std::string>{"MAIL.DB"});
  EXPECT_EQ(schema.fields("MAIL.DB"), kAllTypes);
  const auto expected = edgeRecords();
  const auto copied = readAll(conn, "MAIL.DB");
  // The loop below indexes copied by the size of expected, so a wrong size has to stop the test
  // here.
  ASSERT_EQ(copied.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Positions go up in whole steps: the first record is at 1 * kPosStep and the third at 3 *
    // kPosStep.
    EXPECT_EQ(copied[i].pos, static_cast<std::int64_t>(i + 1) * kPosStep);
    for (size_t f = 0; f < kAllTypes.size(); ++f) {
      // The expected value goes through storedValue, so it is compared as the field holds it, not
      // as it was given.
      EXPECT_EQ(copied[i].values[f], storedValue(expected[i][f], kAllTypes[f])) << "record " << i << " field " << f;
    }
  }
  // Pages of two from a second connection read the same records.
  Connection reader = connect();
  // Five records in pages of two come as 2, 2 and 1, after which next returns false and the loop
  // ends.
  RecordPages pages(reader, "MAIL.DB", kAllTypes, 2);
  std::vector<Record> paged, page;
  while (pages.next(page)) {
    EXPECT_LE(page.size(), 2u);
    paged.insert(paged.end(), page.begin(), page.end());
  }
  ASSERT_EQ(paged.size(), copied.size());
  for (size_t i = 0; i < paged.size(); ++i) {
    EXPECT_EQ(paged[i].pos, copied[i].pos);
    EXPECT_EQ(paged[i].values, copied[i].values);
  }
}

TEST_F(ServerTables, PagesGoBothWaysAndAJumpFindsARecord) {
  Writer w(connect());
  const Schema fields{{"N", FieldType::number()}};
  w.schema.createTable(w.lock, "P.DB", fields, [](RecordSink& sink) {
    for (int i = 1; i <= 7; ++i) sink.add({static_cast<double>(i)});
  });
  auto numbers = [](const std::vector<Record>& page) { return column(page, 0); };
  // Reading starts after the given position, so passing that of record 2 makes 3 the first record
  // shown.
  RecordPages pages(w.conn, "P.DB", fields, 3, positionOfRecord(w.conn, "P.DB", 2));
  std::vector<Record> page;
  ASSERT_TRUE(pages.next(page));
  EXPECT_EQ(numbers(page), (std::vector<std::string>{"3", "4", "5"}));
  ASSERT_TRUE(pages.next(page));
  EXPECT_EQ(numbers(page), (std::vector<std::string>{"6", "7"}));
  // Goes back from the start of the page shown last: before 6 come 3, 4 and 5.
  ASSERT_TRUE(pages.previous(page));
  EXPECT_EQ(numbers(page), (std::vector<std::string>{"3", "4", "5"}));
  ASSERT_TRUE(pages.previous(page));
  // Only two records lie before 3, so this page is short, and the next step back finds nothing.
  EXPECT_EQ(numbers(page), (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(pages.previous(page));
  // The table has 7 records, so record 8 has no position and the result is empty rather than an
  // error.
  EXPECT_FALSE(positionOfRecord(w.conn, "P.DB", 8));
  // The two functions undo each other: record 7 to its position and back to 7.
  EXPECT_EQ(recordNumberAt(w.conn, "P.DB", *positionOfRecord(w.conn, "P.DB", 7)), 7);

  // A value no field of its type holds, written past dbhost, is named by
  // its record however the table is read.
  w.conn.exec("UPDATE " + w.conn.qualified("P.DB") + " SET \"N\" = 'NaN' WHERE \"_pos\" = $1",
              {std::to_string(*positionOfRecord(w.conn, "P.DB", 6))});
  // The page starts after record 4 and would hold 5, 6 and 7. The bad value is second on the page,
  // yet the message must give 6, its number in the whole table.
  RecordPages fromFive(w.conn, "P.DB", fields, 3, positionOfRecord(w.conn, "P.DB", 4));
  try {
    fromFive.next(page);
    ADD_FAILURE() << "read a NaN";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).find("table P.DB, record 6, field N (N): "), 0u) << e.what();
  }
  EXPECT_THROW(readAll(w.conn, "P.DB"), Error);
}

TEST_F(ServerTables, RefusesValuesThatDoNotFitAndKeepsNothingOfTheLoad) {
  Writer w(connect());
  auto& [conn, lock, schema] = w;
  const Schema zipOnly{{"Zip", FieldType::alpha(5)}};
  // The good table that both failed loads below try to replace; its one record has to survive
  // them.
  schema.createTable(lock, "ZIP.DB", zipOnly, fillWith({{std::string("01234")}}));
  // The length 3 keeps the NUL inside the text, which a plain literal would cut to "a". The record
  // before it is valid, so the failure comes when part of the load is already accepted.
  EXPECT_THROW(schema.createTable(lock, "ZIP.DB", zipOnly, fillWith({{std::string("99999")}, {std::string("a\0b", 3)}})),
               Error);
  // Two values for a table of one field are refused as well.
  EXPECT_THROW(schema.createTable(lock, "ZIP.DB", zipOnly, fillWith({{std::string("1"), std::string("2")}})), Error);
  EXPECT_EQ(column(readAll(conn, "ZIP.DB"), 0), std::vector<std::string>{"01234"});
  // Widths are the server's rule too: a row written past dbhost is refused,
  // a width counted in characters whatever their bytes.
  const struct {
    // Five two-byte characters make 10 bytes and fit a width of 5; six of them do not.
    const char* zip;
    bool fits;
  } written[] = {
      {"123456", false}, {"", false}, {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", false}, {"\xe2\x82\xac", true}, {"12345", true},
  };
  // Each insert gets a new position, 11 to 16, so a refusal comes from the text and not from a
  // repeated key.
  std::int64_t pos = 10;
  for (const auto& c : written) {
    const std::string insert = "INSERT INTO " + conn.qualified("ZIP.DB") + " VALUES ($1, $2)";
    if (c.fits) {
      EXPECT_NO_THROW(conn.exec(insert, {std::to_string(++pos), c.zip})) << c.zip;
    } else {
      EXPECT_THROW(conn.exec(insert, {std::to_string(++pos), c.zip}), ServerError) << c.zip;
    }
  }
}

TEST_F(ServerTables, ATableMadeAnewIsSeenBeforeOrAfterNeverBetween) {
  Connection conn = connect();
  // A connection sees its own uncommitted work, so only a second one can show what readers get
  // during the load.
  Connection other = connect();
  WriterLock lock(conn);
  ServerSchema schema(conn);
  ServerSchema seen(other);
  const Schema oldFields{{"Old", FieldType::alpha(3)}};
  schema.createTable(lock, "T.DB", oldFields, fillWith({{std::string("a")}, {std::string("b")}}));

  const Schema newFields{{"New", FieldType::number()}};
  schema.createTable(lock, "T.DB", newFields, [&](RecordSink& sink) {
    sink.add({1.0});
    // Without this the first record could still be waiting in the client, and the checks below
    // would not show a load under way.
    sink.flush();
    // Halfway: the other connection still sees the old table whole.
    EXPECT_EQ(seen.fields("T.DB"), oldFields);
    EXPECT_EQ(column(readAll(other, "T.DB"), 0), (std::vector<std::string>{"a", "b"}));
    sink.add({2.0});
  });
  EXPECT_EQ(seen.fields("T.DB"), newFields);
  EXPECT_EQ(column(readAll(other, "T.DB"), 0), (std::vector<std::string>{"1", "2"}));

  // A load that fails, or whose connection is killed on the way, leaves it.
  EXPECT_THROW(schema.createTable(lock, "T.DB", oldFields, [](RecordSink&) { throw Error("stopped"); }), Error);
  // The kill needs a connection of its own, since conn is in the middle of the load.
  Connection killer = connect();
  try {
    schema.createTable(lock, "T.DB", oldFields, [&](RecordSink& sink) {
      sink.add({std::string("x")});
      sink.flush();
      // Ends the server process behind conn. The client learns of it only when it next deals with
      // the server, so many more records follow to make sure that it does.
      killer.exec("SELECT pg_terminate_backend($1::int)", {std::to_string(conn.serverPid())});
      for (int i = 0; i < 200000; ++i) sink.add({std::string("y")});
    });
    ADD_FAILURE() << "the load went through a killed connection";
  } catch (const ServerError& e) {
    EXPECT_NE(std::string(e.what()).find("lost the connection to the server of alias SHOP"), std::string::npos) << e.what();
  }
  // conn is dead from here on, so the remaining checks go through the other connection.
  EXPECT_EQ(seen.fields("T.DB"), newFields);
  EXPECT_EQ(column(readAll(other, "T.DB"), 0), (std::vector<std::string>{"1", "2"}));
  // Nothing built aside was left behind.
  const Result tables = other.exec("SELECT count(*) FROM pg_tables WHERE schemaname = $1", {schema_});
  // A half-built table left in the schema would make this 3.
  EXPECT_EQ(tables.text(0, 0), "2");  // T.DB and the field list
}

TEST_F(ServerTables, AClientKilledInTheMiddleOfALoadLeavesTheTableAsItWas) {
  const Schema fields{{"Zip", FieldType::alpha(5)}};
  {
    // The scope ends this writer before the fork, so its lock is free for the client and no open
    // connection is shared with the new process.
    Writer w(connect());
    w.schema.createTable(w.lock, "K.DB", fields, fillWith({{std::string("old")}}));
  }
  // The client makes its own connection after the fork. It calls ready only once its records are
  // flushed, then pauses with the load unfinished, so the kill always falls inside createTable.
  ForkedClient client([&](const std::function<void()>& ready) {
    Writer w(connect());
    w.schema.createTable(w.lock, "K.DB", fields, [&](RecordSink& sink) {
      for (int i = 0; i < 100000; ++i) sink.add({std::string("new")});
      sink.flush();
      ready();
      pause();
    });
  });
  client.killNow();

  // Its writer lock goes with it; then nothing of its load is left.
  Connection conn = connect();
  // The server may need a moment to notice that the client is gone. Getting the lock shows that
  // the dead writer's session has let go, so the checks below do not race with its cleanup.
  const auto lock = awaitWriterLock(conn);
  EXPECT_EQ(column(readAll(conn, "K.DB"), 0), std::vector<std::string>{"old"});
  const Result tables = conn.exec("SELECT count(*) FROM pg_tables WHERE schemaname = $1", {schema_});
  EXPECT_EQ(tables.text(0, 0), "2");
}

TEST_F(ServerTables, ReadersNeverQueueBehindASwapThatWaitsForAReader) {
  Writer w(connect());
  const Schema fields{{"Zip", FieldType::alpha(5)}};
  w.schema.createTable(w.lock, "T.DB", fields, fillWith({{std::string("old")}}));
  // A reader in the middle of reading the table holds it.
  Connection holder = connect();
  // Inside a transaction the SELECT keeps its lock on the table until COMMIT, which holds off a
  // swap of that table.
  holder.exec("BEGIN");
  holder.exec("SELECT count(*) FROM " + holder.qualified("T.DB"));

  // Read before the thread starts, because a libpq connection must not be used by two threads at
  // once and w.conn belongs to the writer until the join.
  const int writerPid = w.conn.serverPid();
  // Written by the writer thread and read only after the join, so it needs no lock.
  std::string writerError;
  std::thread writer([&] {
    try {
      w.schema.createTable(w.lock, "T.DB", fields, fillWith({{std::string("new")}}));
    } catch (const Error& e) {
      writerError = e.what();
    }
  });
  // Once the writer has found the table held and is trying again...
  Connection watcher = connect();
  // Looks up to 1000 times, 5 ms apart, so about 5 seconds at most. The server goes on showing a
  // session's latest statement after it has ended, so the swap is seen between tries too. The pid
  // keeps the watcher's own query, which contains the same text, from matching.
  for (int tries = 0; tries < 1000; ++tries) {
    const Result r = watcher.exec("SELECT 1 FROM pg_stat_activity WHERE pid = $1::int AND query LIKE '%dbhost_swap%'",
                                  {std::to_string(writerPid)});
    if (r.rows() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // ...a new reader reads the old table and is not queued behind it: a
  // queued one would run into its lock timeout.
  Connection reader = connect();
  // PostgreSQL makes readers queue behind a waiting request for an exclusive lock. The holder
  // commits only after this read, so without a limit a queued reader would hang the test; with it,
  // the error text lands in readerSaw.
  reader.exec("SET lock_timeout TO '2s'");
  std::string readerSaw;
  try {
    readerSaw = column(readAll(reader, "T.DB"), 0).at(0);
  } catch (const Error& e) {
    readerSaw = e.what();
  }
  // Must come before the join: the writer cannot finish its swap while the holder keeps the table.
  holder.exec("COMMIT");
  writer.join();
  EXPECT_EQ(readerSaw, "old");
  EXPECT_EQ(writerError, "");
  EXPECT_EQ(column(readAll(reader, "T.DB"), 0), std::vector<std::string>{"new"});
}

TEST_F(ServerTables, OperationsInsideTheCallersTransactionCommitOrRollBackWithIt) {
  Writer w(connect());
  Connection other = connect();
  const Schema fields{{"Zip", FieldType::alpha(5)}};
  w.conn.exec("BEGIN");
  w.schema.createTable(w.lock, "A.DB", fields, fillWith({{std::string("a")}}));
  // A failed operation undoes only its own part of the transaction.
  EXPECT_THROW(w.schema.createTable(w.lock, "B.DB", fields, [](RecordSink&) { throw Error("stopped"); }), Error);
  // The caller's transaction must still be open after the failure, since A.DB, made earlier in it,
  // is committed below.
  EXPECT_TRUE(w.conn.inTransaction());
  EXPECT_TRUE(ServerSchema(other).listTables().empty());  // nothing committed yet
  w.conn.exec("COMMIT");
  EXPECT_EQ(ServerSchema(other).listTables(), std::vector<std::string>{"A.DB"});

  w.conn.exec("BEGIN");
  // C.DB exists only inside this transaction, so the rollback takes away both the table and its
  // entry in the list.
  w.schema.sortTable(w.lock, "A.DB", "C.DB", {});
  w.conn.exec("ROLLBACK");
  EXPECT_EQ(ServerSchema(other).listTables(), std::vector<std::string>{"A.DB"});
}

TEST_F(ServerTables, BatchedChangesApplyWholeOrNotAtAll) {
  Writer w(connect());
  auto& [conn, lock, schema] = w;
  const Schema fields{{"Name", FieldType::alpha(10)}, {"Amount", FieldType::money()}};
  schema.createTable(lock, "C.DB", fields,
                     fillWith({{std::string("a"), Money{1}}, {std::string("b"), Money{2}}, {std::string("c"), Money{3}}}));
  using K = RecordChange::Kind;
  // A change holds its kind, the record's position, its values and flags for the fields it sets;
  // no flags means all of them. The insert at one and a half steps falls between "a" and "c", so
  // with "b" deleted the order is A, a2, c.
  applyChanges(lock, "C.DB", fields,
               {{K::Update, 1 * kPosStep, {std::string("A"), Value{}}, {}},
                {K::Delete, 2 * kPosStep, {}, {}},
                {K::Insert, kPosStep + kPosStep / 2, {std::string("a2"), std::string("1.5")}, {}},
                // Only the fields it sets: c's Name stays.
                {K::Update, 3 * kPosStep, {std::string("not set"), std::string("0.0004")}, {false, true}}});
  auto records = readAll(conn, "C.DB");
  EXPECT_EQ(column(records, 0), (std::vector<std::string>{"A", "a2", "c"}));
  // The blank value clears the first amount, and amounts given as text are read as money, so "1.5"
  // shows as 1.50.
  EXPECT_EQ(column(records, 1), (std::vector<std::string>{"", "1.50", "0.0004"}));

  // A missing record, a taken position or a value of the wrong type undoes
  // the batch.
  const std::vector<std::vector<RecordChange>> failing = {
      {{K::Update, 3 * kPosStep, {std::string("C"), Value{}}, {}}, {K::Delete, 2 * kPosStep, {}, {}}},
      {{K::Delete, 3 * kPosStep, {}, {}}, {K::Insert, kPosStep, {std::string("dup"), Value{}}, {}}},
      {{K::Delete, 3 * kPosStep, {}, {}}, {K::Update, kPosStep, {std::string("x"), std::string("ten")}, {}}},
  };
  // Each batch starts with a change that would work and ends with one that cannot: step 2 was
  // deleted above, step 1 is taken, and "ten" is no amount. Three records must remain, so the
  // deletes are undone too.
  for (const auto& batch : failing) {
    EXPECT_THROW(applyChanges(lock, "C.DB", fields, batch), Error);
    EXPECT_EQ(readAll(conn, "C.DB").size(), 3u);
  }
  // Many changes in one call, past one pipeline's batch.
  std::vector<RecordChange> many;
  // Positions run one apart from 10 * kPosStep, clear of the three records there, so the count
  // becomes 3 + 2500 = 2503.
  for (int i = 0; i < 2500; ++i) many.push_back({K::Insert, 10 * kPosStep + i, {std::to_string(i), Money{i}}, {}});
  applyChanges(lock, "C.DB", fields, many);
  EXPECT_EQ(schema.count("C.DB"), 2503);
}

TEST_F(ServerTables, AppendsAfterTheLastRecordOrNotAtAll) {
  Writer w(connect());
  auto& [conn, lock, schema] = w;
  const Schema fields{{"Zip", FieldType::alpha(5)}};
  schema.createTable(lock, "A.DB", fields, fillWith({{std::string("1")}, {std::string("2")}}));
  appendRecords(lock, "A.DB", fields, fillWith({{std::string("3")}}));
  // The length 2 keeps the NUL in the second record. The valid "4" before it must not stay behind.
  EXPECT_THROW(appendRecords(lock, "A.DB", fields, fillWith({{std::string("4")}, {std::string("a\0", 2)}})), Error);
  const auto records = readAll(conn, "A.DB");
  EXPECT_EQ(column(records, 0), (std::vector<std::string>{"1", "2", "3"}));
  // The last record was at 2 * kPosStep, so the appended one takes the next whole step, and the
  // failed append has left nothing after it.
  EXPECT_EQ(records.back().pos, 3 * kPosStep);
}

TEST_F(ServerTables, SortsIntoATableSwappedIn) {
  Writer w(connect());
  auto& [conn, lock, schema] = w;
  const Schema fields{{"Zip", FieldType::alpha(5)}, {"N", FieldType::number()}};
  schema.createTable(lock, "S.DB", fields,
                     fillWith({{std::string("b"), 1.0}, {Value{}, 2.0}, {std::string("B"), 3.0},
                               {std::string("b"), 4.0}, {std::string("a"), 5.0}}));
  // The key "zip" finds the field Zip, so case does not matter in key names. The flag false sorts
  // upwards, and true, used below, downwards.
  schema.sortTable(lock, "S.DB", "SORTED.DB", {{"zip", false}});
  // Bytes order ("B" before "a"), blank first, ties in record order.
  EXPECT_EQ(column(readAll(conn, "SORTED.DB"), 1), (std::vector<std::string>{"2", "3", "5", "1", "4"}));
  // The sorted table is made as any other: the same types, collation, key and checks.
  EXPECT_EQ(definition(conn, "SORTED.DB"), definition(conn, "S.DB"));
  EXPECT_NE(definition(conn, "S.DB").find("Zip text C\n"), std::string::npos) << definition(conn, "S.DB");
  EXPECT_NE(definition(conn, "S.DB").find("PRIMARY KEY (_pos)"), std::string::npos) << definition(conn, "S.DB");
  // Source and target are the same table here. The second key settles the tie between the two "b"
  // records, which puts 4 before 1, and the blank comes last when sorting downwards.
  schema.sortTable(lock, "S.DB", "S.DB", {{"Zip", true}, {"N", true}});
  EXPECT_EQ(column(readAll(conn, "S.DB"), 1), (std::vector<std::string>{"4", "1", "5", "3", "2"}));
  // An unknown key field is refused, and the list below shows that no X.DB was made.
  EXPECT_THROW(schema.sortTable(lock, "S.DB", "X.DB", {{"Nope", false}}), Error);

  schema.removeTable(lock, "SORTED.DB");
  EXPECT_EQ(schema.listTables(), std::vector<std::string>{"S.DB"});
  EXPECT_FALSE(schema.readFields("SORTED.DB"));
  // Removing a table that is already gone is an error, not a silent success.
  EXPECT_THROW(schema.removeTable(lock, "SORTED.DB"), Error);
}

TEST_F(ServerTables, NamesWithQuotesAndSpacesStayNames) {
  // The double quote would end a quoted name and the apostrophe a string literal, so a place that
  // pastes the name in unquoted would run the rest as SQL.
  const std::string hostile = "x\"; DROP SCHEMA public CASCADE; --'";
  Connection conn = connect("dbhost_test", "odd \" schema");
  // Clears what an interrupted earlier run may have left, before the lock and the tables are made.
  conn.exec("DROP SCHEMA IF EXISTS " + conn.quoteName("odd \" schema") + " CASCADE");
  WriterLock lock(conn);
  ServerSchema schema(conn);
  const Schema fields{{hostile, FieldType::alpha(40)}};
  schema.createTable(lock, hostile + ".DB", fields, fillWith({{hostile}}));
  EXPECT_EQ(schema.listTables(), std::vector<std::string>{hostile + ".DB"});
  EXPECT_EQ(column(readAll(conn, hostile + ".DB"), 0), std::vector<std::string>{hostile});
  // Had the DROP inside the name been run, the public schema would be gone and the count 0.
  const Result publicSchema = conn.exec("SELECT count(*) FROM pg_namespace WHERE nspname = 'public'");
  EXPECT_EQ(publicSchema.text(0, 0), "1");
  conn.exec("DROP SCHEMA " + conn.quoteName("odd \" schema") + " CASCADE");

  // This name is refused for a user's table.
  EXPECT_THROW(schema.createTable(lock, "_dbhost_fields", fields, fillWith({})), Error);
  // PostgreSQL cuts names to 63 bytes by default, so a field name of 64 would be stored under
  // another name; it has to be refused instead.
  EXPECT_THROW(schema.createTable(lock, "L.DB", {{std::string(64, 'f'), FieldType::number()}}, fillWith({})), Error);
}

TEST_F(ServerTables, RefusesATableWhoseColumnsDisagreeWithItsFields) {
  Writer w(connect());
  auto& [conn, lock, schema] = w;
  schema.createTable(lock, "M.DB", {{"Zip", FieldType::alpha(5)}}, fillWith({}));
  // Adds the column past ServerSchema, so the field list still says one field while the table has
  // another beside it.
  conn.exec("ALTER TABLE " + conn.qualified("M.DB") + " ADD COLUMN \"Extra\" bigint");
  try {
    schema.fields("M.DB");
    ADD_FAILURE() << "a table with other columns was read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("not a table dbhost wrote"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace dbhost::store::server::testing

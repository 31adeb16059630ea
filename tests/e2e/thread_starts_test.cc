// The threads a large presort starts, counted by who started them: every
// one of them through the host's thread module (common/parallel.h), and
// every kind of background work a large mailing has among them. Where the
// build allows, a census below the module (pthread_create itself) checks
// that no thread of the process came from elsewhere but SQLite's sorter.
#include <cstdio>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>

#include <thread>

#include "common/parallel.h"
#include "mailing_fixture.h"
#include "store/sqlite_db.h"
#include "thread_census.h"

namespace dbhost::testing {
namespace {

// `count` pieces: every third in one of 2,000 crowded ZIP codes (Direct
// groups), the rest spread thin over the country, every 50th with a ZIP+4,
// so that every stage has records to work on.
std::vector<Address> largeList(int count) {
  std::vector<Address> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u;
    const std::uint32_t zip = i % 3 == 0 ? 10000 + (h % 2000) * 7 : 10000 + h % 89000;
    std::string zipText = std::to_string(zip);
    if (i % 50 == 0) zipText += "-" + std::to_string(1000 + h % 9000);
    result.push_back({"Resident " + std::to_string(i), std::to_string(1 + h % 9999) + " Oak Ave", "Springfield",
                      "IL", zipText});
  }
  return result;
}

std::map<std::string, std::int64_t> startsSince(const std::map<std::string, std::int64_t>& before) {
  std::map<std::string, std::int64_t> since;
  for (const auto& [starter, n] : parallel::threadStarts()) {
    const auto it = before.find(starter);
    const std::int64_t started = n - (it == before.end() ? 0 : it->second);
    if (started > 0) since[starter] = started;
  }
  return since;
}

class ThreadStartsTest : public MailingFixture {};

TEST_F(ThreadStartsTest, ALargePresortStartsEveryThreadThroughTheOneModule) {
  writeNames(largeList(100'000));
  writeRates({{0.29, 0.32}});
  const auto before = parallel::threadStarts();
#if DBHOST_THREAD_CENSUS
  startThreadCensus();
#endif
  runScript("MAILPREP");
#if DBHOST_THREAD_CENSUS
  const ThreadCensus census = stopThreadCensus();
#endif
  const auto started = startsSince(before);

  std::int64_t total = 0;
  std::string table;
  for (const auto& [starter, n] : started) {
    total += n;
    table += "  " + starter + ": " + std::to_string(n) + "\n";
  }
  std::cout << "threads started by the presort, by starter (" << total << " in all):\n" << table;
  RecordProperty("threads_started", static_cast<int>(total));

  // Each kind of work beside the script that a large mailing has. No early
  // writeback: the run's flushes wait for its end, and its files with them.
  for (const char* starter : {"table sort", "sort merge", "direct fill", "group count", "value check",
                              "side-by-side statements", "file disposal", "log checkpoint"}) {
    EXPECT_GT(started.count(starter), 0u) << "no thread of " << starter << "; started:\n" << table;
  }
  EXPECT_EQ(started.count("early writeback"), 0u) << table;
#if DBHOST_THREAD_CENSUS
  std::cout << "threads of SQLite's sorter: " << census.bySqlite << "\n";
  EXPECT_EQ(census.byOthers, total) << "threads the module did not start; the module's:\n" << table;
#endif
}

#if DBHOST_THREAD_CENSUS
TEST(ThreadCensusTest, SeesEveryThreadAndTellsSqlitesSorterApart) {
  startThreadCensus();
  std::thread([] {}).join();                          // not through the module
  parallel::startThread("census test", [] {}).join();  // through it
  // A sort too large for its cache, with helpers allowed: SQLite's sorter
  // starts threads of its own when the budget gives any.
  store::Database db(":memory:", store::Database::Mode::Create);
  db.exec("PRAGMA threads = 4; PRAGMA cache_size = -64");
  db.exec("CREATE TABLE t(v)");
  db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
          "INSERT INTO t SELECT (i * 2654435761) % 1000003 FROM n");
  EXPECT_EQ(db.queryInt("SELECT count(*) FROM (SELECT v FROM t ORDER BY v)"), 200000);
  const ThreadCensus census = stopThreadCensus();
  EXPECT_EQ(census.byOthers, 2);
  if (parallel::sorterHelpers(parallel::poolThreads()) > 0) {
    EXPECT_GT(census.bySqlite, 0);
  }
}
#endif

}  // namespace
}  // namespace dbhost::testing

// The two ways of filling a table made anew, measured against each other:
// prepared INSERTs in position order into a fresh staged file (no rollback
// journal, no syncs, one transaction), and the page writer (records encoded
// in SQLite's format and laid into the leaf pages). Both start from the same
// generated address records and end with the staged file committed (its
// fsync and rename); each way is timed to the end of filling and to the end
// of the commit, medians of --runs runs, the ways alternating.
//
// Run: fill_bench [--records=N,...] [--runs=R] [--dir=D]
//   (default: 10000,100000,1000000 records, 5 runs, a folder under TMPDIR)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "address_table.h"
#include "dbhost/error.h"
#include "store/fast/record_encoder.h"
#include "store/fast/table_tree_writer.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace {

namespace fs = std::filesystem;
using dbhost::Value;
using Clock = std::chrono::steady_clock;
using dbhost::store::bench::median;
using Record = std::array<Value, 9>;

// A pool of address records that the fills cycle through: enough variety
// for realistic pages, without holding a million records in memory.
std::vector<Record> makeRecords(std::size_t count) {
  static constexpr const char* kFirst[] = {"Anna", "Bert", "Cora", "Dirk", "Emma", "Finn", "Gala", "Hugo"};
  static constexpr const char* kLast[] = {"Smith", "Berg", "Olsen", "Meyer", "Novak", "Rossi", "Dubois", "Kim"};
  static constexpr const char* kStreet[] = {"Main St", "Oak Ave", "Elm Rd", "Lake Dr", "Hill Ln", "Park Blvd"};
  static constexpr const char* kCity[] = {"Springfield", "Riverton", "Fairview", "Georgetown", "Madison"};
  std::mt19937 rng(7);
  auto pick = [&](const auto& list) { return std::string(list[rng() % std::size(list)]); };
  std::vector<Record> records;
  for (std::size_t i = 0; i < count; ++i) {
    char zip[16];
    std::snprintf(zip, sizeof zip, "%05u", static_cast<unsigned>(rng() % 100000));
    const std::string z = zip;
    records.push_back({pick(kFirst) + " " + pick(kLast), std::to_string(1 + rng() % 9999) + " " + pick(kStreet),
                       pick(kCity), std::string("NY"), z, z.substr(0, 5), z.substr(0, 3),
                       std::string(1, static_cast<char>('1' + rng() % 3)), std::monostate{}});
  }
  return records;
}

struct Times {
  double fill = 0;
  double total = 0;
};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Times the fill that began at `start` and ended now, then the commit.
Times commitTimed(dbhost::store::StagedTable& staged, Clock::time_point start) {
  Times t;
  t.fill = since(start);
  staged.commit();
  t.total = since(start);
  return t;
}

Times byInserts(const fs::path& file, const dbhost::Schema& schema, const std::vector<Record>& pool,
                std::int64_t records) {
  const auto start = Clock::now();
  dbhost::store::StagedTable staged(file, schema);
  {
    dbhost::store::Database db = staged.open();
    dbhost::store::Transaction txn(db);
    std::string sql = "INSERT INTO records VALUES(?";
    for (std::size_t i = 0; i < schema.size(); ++i) sql += ", ?";
    dbhost::store::Statement insert = db.prepare(sql + ")");
    for (std::int64_t r = 1; r <= records; ++r) {
      const Record& values = pool[static_cast<std::size_t>(r) % pool.size()];
      insert.bindInt(1, r * dbhost::store::kPosStep);
      for (std::size_t i = 0; i < schema.size(); ++i) {
        dbhost::store::bindValue(insert, static_cast<int>(i) + 2, values[i], schema[i]);
      }
      insert.run();
      insert.reset();
    }
    insert = dbhost::store::Statement();
    txn.commit();
  }
  return commitTimed(staged, start);
}

Times byPages(const fs::path& file, const dbhost::Schema& schema, const std::vector<Record>& pool,
              std::int64_t records) {
  const auto start = Clock::now();
  dbhost::store::StagedTable staged(file, schema);
  {
    dbhost::store::TableTreeWriter writer(staged.path());
    dbhost::store::RecordEncoder encoder;
    std::string record;
    for (std::int64_t r = 1; r <= records; ++r) {
      const Record& values = pool[static_cast<std::size_t>(r) % pool.size()];
      encoder.begin();
      for (std::size_t i = 0; i < schema.size(); ++i) encoder.addStored(values[i], schema[i]);
      record.clear();
      encoder.appendTo(record);
      writer.append(r * dbhost::store::kPosStep, record);
    }
    writer.finish();
  }
  return commitTimed(staged, start);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes = {10000, 100000, 1000000};
  int runs = 5;
  fs::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--records=", 0) == 0) {
      sizes.clear();
      std::string list(arg.substr(10));
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        sizes.push_back(std::atoll(list.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
    } else if (arg.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(argv[i] + 7));
    } else if (arg.rfind("--dir=", 0) == 0) {
      dir = std::string(arg.substr(6));
    } else {
      std::fprintf(stderr, "usage: fill_bench [--records=N,...] [--runs=R] [--dir=D]\n");
      return 2;
    }
  }
  const bool ownDir = dir.empty();
  if (ownDir) dir = fs::temp_directory_path() / ("dbhost-fill-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const dbhost::Schema schema = dbhost::store::bench::addressSchema();
  const std::vector<Record> pool = makeRecords(4096);
  std::printf("| records | INSERT fill | INSERT with commit | pages fill | pages with commit | INSERT / pages |\n");
  std::printf("|---|---|---|---|---|---|\n");
  try {
    for (const std::int64_t n : sizes) {
      std::vector<double> insertFill, insertTotal, pageFill, pageTotal;
      for (int r = 0; r < runs; ++r) {
        const Times a = byInserts(dir / "INSERTS.DB", schema, pool, n);
        const Times b = byPages(dir / "PAGES.DB", schema, pool, n);
        insertFill.push_back(a.fill);
        insertTotal.push_back(a.total);
        pageFill.push_back(b.fill);
        pageTotal.push_back(b.total);
      }
      const double it = median(insertTotal), pt = median(pageTotal);
      std::printf("| %lld | %.3f s | %.3f s | %.3f s | %.3f s | %.1f |\n", static_cast<long long>(n),
                  median(insertFill), it, median(pageFill), pt, it / pt);
      std::fflush(stdout);
    }
  } catch (const dbhost::Error& e) {
    std::fprintf(stderr, "fill_bench: %s\n", e.what());
    return 1;
  }
  if (ownDir) fs::remove_all(dir);
  return 0;
}

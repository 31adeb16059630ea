// Benchmarks of the query service: parse, check and compile of the mailing's
// query texts, and the set-based queries on a mailing of 1M pieces, each next
// to the same work written by hand as plain SQL on one connection.
//
//   query_bench [--benchmark_filter=...]   (DBHOST_BENCH_PIECES overrides 1000000)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "presort_texts.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_parser.h"
#include "query/query_service.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace fs = std::filesystem;
using namespace dbhost;

namespace {

using namespace dbhost::bench;

const Schema kNames{{"Name", FieldType::alpha(30)}, {"Address", FieldType::alpha(30)}, {"City", FieldType::alpha(20)},
                    {"State", FieldType::alpha(2)}, {"Zip", FieldType::alpha(10)}};

Schema mailSchema() {
  Schema s = kNames;
  for (auto [n, w] : {std::pair{"Zip5", 5}, {"Zip3", 3}, {"Cat", 1}, {"Printed", 1}}) s.push_back({n, FieldType::alpha(w)});
  return s;
}

// One mailing of `pieces` addresses, with the mailing table copied at each
// stage so that a benchmark can start from it again.
struct Mailing {
  fs::path root, work, priv;
  std::unique_ptr<store::AliasRegistry> aliases;
  std::unique_ptr<store::Catalog> catalog;

  explicit Mailing(long pieces) {
    std::string tmpl = (fs::temp_directory_path() / "dbhost-qbench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    work = root / "work";
    priv = root / "priv";
    fs::create_directories(work);
    fs::create_directories(priv);
    aliases = std::make_unique<store::AliasRegistry>(priv);
    aliases->add("WORK", "Standard", work);
    catalog = std::make_unique<store::Catalog>(*aliases);
    writeNames(pieces);
    store::Database(root / "hand.db", store::Database::Mode::Create).exec("PRAGMA user_version = 1");
    catalog->create(catalog->locationOfFile(work / "MAIL.DB"), mailSchema());
    save("MAIL.DB", "mail.empty");
    query::QueryService s(*catalog);
    s.execute(kInsert);
    save("MAIL.DB", "mail.filled");
    s.execute(kZip5Count);
    s.execute(kDirect);
    s.execute(kCat1);
    save("MAIL.DB", "mail.cat1");
    s.execute(kZip3Count);
    s.execute(kCat2);
    save("MAIL.DB", "mail.cat2");
    s.execute(kCat3);
    s.execute(kCatCount);
    catalog->create(catalog->locationOfFile(work / "CATEGORY.DB"), {{"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::number()}, {"Postage", FieldType::money()}});
    s.execute(kCatInsert);
  }
  ~Mailing() {
    catalog.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void save(const char* table, const char* as) { fs::copy_file(work / table, root / as, fs::copy_options::overwrite_existing); }
  void restore(const char* as, const char* table) { fs::copy_file(root / as, work / table, fs::copy_options::overwrite_existing); }

  void writeNames(long pieces) {
    MailingZips zips;
    store::StagedTable staged(work / "NAMES.DB", kNames);
    {
      store::Database db(staged.path(), store::Database::Mode::ReadWrite);
      store::journalOff(db);
      db.exec("PRAGMA synchronous = OFF");
      store::Transaction tx(db);
      store::Statement st = db.prepare("INSERT INTO records VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      for (long i = 0; i < pieces; ++i) {
        st.bindInt(1, (i + 1) * store::kPosStep);
        st.bindText(2, "Addressee " + std::to_string(i));
        st.bindText(3, std::to_string(i % 9999) + " Main Street");
        st.bindText(4, "Springfield");
        st.bindText(5, "NY");
        st.bindText(6, zips.next());
        st.run();
        st.reset();
      }
      st = store::Statement();
      tx.commit();
    }
    staged.commit();
  }
};

Mailing& mailing() {
  static Mailing m([] {
    const char* n = std::getenv("DBHOST_BENCH_PIECES");
    return n ? std::atol(n) : 1000000L;
  }());
  return m;
}

void runQuery(benchmark::State& state, const std::string& text, const char* from, const char* table) {
  Mailing& m = mailing();
  for (auto _ : state) {
    state.PauseTiming();
    if (from) m.restore(from, table);
    state.ResumeTiming();
    query::QueryService(*m.catalog).execute(text);
  }
}

// The same work as plain SQL on one connection, the way one would type it
// into the sqlite3 shell: no answer table staging, no by-product tables.
void runHand(benchmark::State& state, const char* from, const char* table, const std::string& sql) {
  Mailing& m = mailing();
  for (auto _ : state) {
    state.PauseTiming();
    if (from) m.restore(from, table);
    state.ResumeTiming();
    store::Database db(m.work / "MAIL.DB", store::Database::Mode::ReadWrite);
    db.exec("ATTACH '" + (m.work / "NAMES.DB").string() + "' AS names; ATTACH '" + (m.work / "ZIPCOUNT.DB").string() +
            "' AS zc; ATTACH '" + (m.root / "hand.db").string() + "' AS out");
    store::journalOff(db, "out");
    db.exec("DROP TABLE IF EXISTS out.t; BEGIN; " + sql + "; COMMIT");
  }
}

void BM_ParseCheckCompile(benchmark::State& state) {
  static const std::string* texts[] = {&kInsert, &kZip5Count, &kDirect, &kCat1, &kZip3Count, &kCat2, &kCat3,
                                       &kCatCount, &kCatInsert, &kFirstClass, &kNormal, &kTotals, &kCat2List, &kCat3List};
  const std::string& text = *texts[state.range(0)];
  Mailing& m = mailing();
  for (auto _ : state) {
    auto compiled = query::compileQuery(query::checkQuery(query::parseQuery(text), *m.catalog));
    benchmark::DoNotOptimize(compiled);
  }
}
// The text alone: tokens, parser and compiler over a checked query made once.
void BM_ParseCompile(benchmark::State& state) {
  static const std::string* texts[] = {&kInsert, &kZip5Count, &kDirect, &kCat1, &kZip3Count, &kCat2, &kCat3,
                                       &kCatCount, &kCatInsert, &kFirstClass, &kNormal, &kTotals, &kCat2List, &kCat3List};
  const std::string& text = *texts[state.range(0)];
  Mailing& m = mailing();
  const query::CheckedQuery checked = query::checkQuery(query::parseQuery(text), *m.catalog);
  for (auto _ : state) {
    auto parsed = query::parseQuery(text);
    auto compiled = query::compileQuery(checked);
    benchmark::DoNotOptimize(parsed);
    benchmark::DoNotOptimize(compiled);
  }
}
BENCHMARK(BM_ParseCompile)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCheckCompile)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);

void BM_MailingInsert(benchmark::State& s) { runQuery(s, kInsert, "mail.empty", "MAIL.DB"); }
void BM_MailingInsertHand(benchmark::State& s) {
  runHand(s, "mail.empty", "MAIL.DB",
          "INSERT INTO main.records SELECT _pos, Name, Address, City, State, Zip, substr(Zip, 1, 5), substr(Zip, 1, 3), "
          "NULL, NULL FROM names.records");
}
void BM_Zip5Count(benchmark::State& s) { runQuery(s, kZip5Count, "mail.filled", "MAIL.DB"); }
void BM_Zip5CountHand(benchmark::State& s) {
  runHand(s, "mail.filled", "MAIL.DB", "CREATE TABLE out.t AS SELECT Zip5, count(*) AS Quantity FROM records GROUP BY Zip5");
}
void BM_Cat1Marking(benchmark::State& s) { runQuery(s, kCat1, "mail.filled", "MAIL.DB"); }
void BM_Cat1MarkingHand(benchmark::State& s) {
  runHand(s, "mail.filled", "MAIL.DB", "UPDATE records SET Cat = '1' WHERE Zip5 IN (SELECT Zip5 FROM zc.records)");
}
void BM_Zip3Count(benchmark::State& s) { runQuery(s, kZip3Count, "mail.cat1", "MAIL.DB"); }
void BM_Cat2Marking(benchmark::State& s) { runQuery(s, kCat2, "mail.cat1", "MAIL.DB"); }
void BM_Cat3Marking(benchmark::State& s) { runQuery(s, kCat3, "mail.cat2", "MAIL.DB"); }
void BM_Cat3MarkingHand(benchmark::State& s) {
  runHand(s, "mail.cat2", "MAIL.DB", "UPDATE records SET Cat = '3' WHERE Cat IS NULL");
}
BENCHMARK(BM_MailingInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MailingInsertHand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Zip5Count)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Zip5CountHand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cat1Marking)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cat1MarkingHand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Zip3Count)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cat2Marking)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cat3Marking)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cat3MarkingHand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

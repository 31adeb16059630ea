// Opening a window on a 10-million-record table and jumping to its end:
// time to the first screen, time to the last record, and the process's
// peak memory. The table (UI_BENCH_RECORDS records, default 10,000,000)
// is made once, in a child process so that its making does not count in the
// peak memory, and kept in the build folder.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "store/sqlite_db.h"
#include "store/table_format.h"
#include "ui/screen.h"
#include "ui/table_record_source.h"
#include "ui/table_window.h"
#include "ui/window_set.h"

namespace {

using namespace dbhost;

std::int64_t recordCount() {
  const char* text = std::getenv("UI_BENCH_RECORDS");
  return text ? std::atoll(text) : 10'000'000;
}

Schema mailSchema() {
  return {{"Name", FieldType::alpha(30)}, {"Address", FieldType::alpha(30)}, {"City", FieldType::alpha(20)},
          {"State", FieldType::alpha(2)}, {"Zip", FieldType::alpha(10)},     {"Zip5", FieldType::alpha(5)},
          {"Zip3", FieldType::alpha(3)},  {"Cat", FieldType::alpha(1)},      {"Printed", FieldType::alpha(1)}};
}

void makeTable(const std::filesystem::path& file, std::int64_t n) {
  const auto staging = file.string() + ".making";
  std::filesystem::remove(staging);
  store::Database db(staging, store::Database::Mode::Create);
  store::journalOff(db);
  db.exec("PRAGMA synchronous=OFF;");
  db.exec(store::createTableSql(mailSchema()));
  store::Transaction tx(db);
  store::Statement insert = db.prepare("INSERT INTO records VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL)");
  char zip[16];
  for (std::int64_t i = 1; i <= n; ++i) {
    std::snprintf(zip, sizeof zip, "%05lld", static_cast<long long>((i * 7919) % 100000));
    insert.bindInt(1, i * store::kPosStep);
    insert.bindText(2, "Addressee " + std::to_string(i));
    insert.bindText(3, std::to_string(i % 9999 + 1) + " Main Street");
    insert.bindText(4, "Springfield");
    insert.bindText(5, "TX");
    insert.bindText(6, zip);
    insert.bindText(7, zip);
    insert.bindText(8, std::string(zip, 3));
    insert.bindText(9, std::to_string(i % 3 + 1));
    insert.run();
    insert.reset();
  }
  tx.commit();
  db.close();
  std::filesystem::rename(staging, file);
}

std::filesystem::path bigTable() {
  const std::int64_t n = recordCount();
  const auto file = std::filesystem::path(UI_BENCH_DATA_DIR) / ("MAIL_" + std::to_string(n) + ".DB");
  if (std::filesystem::exists(file)) return file;
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      makeTable(file, n);
      ::_exit(0);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return file;
}

// A screen that only takes the text, as fast as drawing can be.
class NullScreen : public ui::Screen {
 public:
  int rows() const override { return 40; }
  int cols() const override { return 120; }
  void clear() override {}
  void put(int, int, std::string_view text, ui::Attr) override { benchmark::DoNotOptimize(text.data()); }
  void refresh() override {}
  ui::Key readKey() override { return {ui::Key::Closed}; }
};

ui::WindowSet openWindow(const std::filesystem::path& file) {
  auto source = std::make_unique<ui::TableRecordSource>(file, "MAIL.DB");
  source->startCounting();
  std::vector<std::unique_ptr<ui::TableWindow>> windows;
  windows.push_back(std::make_unique<ui::TableWindow>("MAIL.DB", std::move(source)));
  return ui::WindowSet(std::move(windows), "Removing Temporary Tables");
}

void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FirstScreen(benchmark::State& state) {
  const auto file = bigTable();
  NullScreen screen;
  for (auto _ : state) {
    ui::WindowSet set = openWindow(file);
    set.draw(screen, ui::Redraw::All);
  }
  reportPeakMemory(state);
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond);

void BM_FirstScreenThenEnd(benchmark::State& state) {
  const auto file = bigTable();
  NullScreen screen;
  for (auto _ : state) {
    ui::WindowSet set = openWindow(file);
    set.draw(screen, ui::Redraw::All);
    set.draw(screen, set.onKey({ui::Key::End}));
    const auto rows = set.currentWindow().visible();
    if (rows.empty() || rows.back().cells[0] != "Addressee " + std::to_string(recordCount())) {
      state.SkipWithError("End did not show the last record");
      break;
    }
  }
  reportPeakMemory(state);
}
BENCHMARK(BM_FirstScreenThenEnd)->Unit(benchmark::kMillisecond);

// Paging back from the end, a screen at a time.
void BM_PageUpFromEnd(benchmark::State& state) {
  const auto file = bigTable();
  NullScreen screen;
  ui::WindowSet set = openWindow(file);
  set.draw(screen, ui::Redraw::All);
  set.draw(screen, set.onKey({ui::Key::End}));
  for (auto _ : state) set.draw(screen, set.onKey({ui::Key::PageUp}));
  reportPeakMemory(state);
}
BENCHMARK(BM_PageUpFromEnd)->Unit(benchmark::kMicrosecond);

// The background count of the whole table, for reference.
void BM_CountAll(benchmark::State& state) {
  const auto file = bigTable();
  for (auto _ : state) {
    ui::TableRecordSource source(file, "MAIL.DB");
    benchmark::DoNotOptimize(source.countNow());
  }
  reportPeakMemory(state);
}
BENCHMARK(BM_CountAll)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

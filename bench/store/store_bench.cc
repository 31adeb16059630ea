// Benchmarks of the table store on a 1M-record address table:
//   make      generating the table (staged, one transaction)
//   locate    one locate on Zip after the first two (the second builds the index)
//   insert    10,000 insertBeforeRecord spread over the table, each reached
//             by a locate and posted by endEdit (a savepoint each, committed
//             in groups)
//   sort      sort on Cat, Zip, Name (three alpha fields); sort_3_alpha_8MiB
//             the same with the sort's memory cut to 8 MiB (more run files)
// Run: store_bench [--records=N] [google-benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "address_table.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/fast/table_sort.h"

namespace fs = std::filesystem;
using namespace dbhost;
using namespace dbhost::store;

namespace {

struct Setup {
  fs::path dir;
  fs::path master;  // the generated table, copied for every run that changes it
  std::vector<std::string> zips;
  std::int64_t records = 1'000'000;
};

fs::path freshCopy(const Setup& s, const std::string& name) {
  const fs::path copy = s.dir / "work" / name;
  fs::copy_file(s.master, copy, fs::copy_options::overwrite_existing);
  return copy;
}

void benchMake(benchmark::State& state, Setup& s) {
  for (auto _ : state) s.zips = bench::makeAddressTable(s.master, s.records, 42);
  state.counters["records"] = static_cast<double>(s.records);
}

void benchLocate(benchmark::State& state, Setup& s) {
  AliasRegistry aliases(s.dir / "priv");
  Catalog catalog(aliases);
  const fs::path file = freshCopy(s, "LOCATE.DB");
  auto cursor = catalog.openCursor(catalog.locationOfFile(file), "LOCATE.DB");
  // The second search on a set of fields builds its index: both before the timing.
  cursor->locate({{"Zip", Value(s.zips.front())}});
  cursor->locate({{"Zip", Value(s.zips.back())}});
  std::mt19937 rng(7);
  std::int64_t found = 0;
  for (auto _ : state) {
    const bool hit = cursor->locate({{"Zip", Value(s.zips[rng() % s.zips.size()])}});
    found += hit;
    benchmark::DoNotOptimize(hit);
  }
  state.counters["found"] = static_cast<double>(found);
}

void benchInsert(benchmark::State& state, Setup& s) {
  AliasRegistry aliases(s.dir / "priv");
  Catalog catalog(aliases);
  std::mt19937 rng(9);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = freshCopy(s, "INSERT.DB");
    auto cursor = catalog.openCursor(catalog.locationOfFile(file), "INSERT.DB");
    cursor->locate({{"Zip", Value(s.zips.front())}});  // index built outside the timing,
    cursor->locate({{"Zip", Value(s.zips.back())}});   // at the second search
    state.ResumeTiming();
    for (int i = 0; i < 10'000; ++i) {
      if (!cursor->locate({{"Zip", Value(s.zips[rng() % s.zips.size()])}})) continue;
      cursor->edit();
      cursor->insertBeforeRecord();
      cursor->set("Name", std::string("********************"));
      cursor->set("Address", std::string("DIRECT**************"));
      cursor->endEdit();
    }
    cursor->close();
    state.PauseTiming();
    cursor.reset();
    catalog.locks().releaseAll();
    state.ResumeTiming();
  }
}

void benchSort(benchmark::State& state, Setup& s) {
  AliasRegistry aliases(s.dir / "priv");
  Catalog catalog(aliases);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = freshCopy(s, "SORT.DB");
    state.ResumeTiming();
    catalog.sort(catalog.locationOfFile(file), {"Cat", "Zip", "Name"});
  }
}

// The sort with less memory than it is given in the host: how much the run
// files and a wider merge cost.
void benchSortSmallMemory(benchmark::State& state, Setup& s) {
  AliasRegistry aliases(s.dir / "priv");
  Catalog catalog(aliases);
  RecordSorter::Options options;
  options.memoryBytes = std::size_t{8} << 20;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = freshCopy(s, "SORT.DB");
    const Schema schema = catalog.schema(catalog.locationOfFile(file));
    state.ResumeTiming();
    sortTable(file, schema, {"Cat", "Zip", "Name"}, options);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Setup s;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) s.records = std::atoll(argv[i] + 10);
  }
  std::string pattern = (fs::temp_directory_path() / "dbhost-store-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  s.dir = pattern;
  fs::create_directories(s.dir / "work");
  s.master = s.dir / "work" / "MASTER.DB";

  benchmark::RegisterBenchmark("make", [&](benchmark::State& st) { benchMake(st, s); })
      ->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("locate_after_first", [&](benchmark::State& st) { benchLocate(st, s); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("insert_10000_spread", [&](benchmark::State& st) { benchInsert(st, s); })
      ->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sort_3_alpha", [&](benchmark::State& st) { benchSort(st, s); })
      ->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sort_3_alpha_8MiB", [&](benchmark::State& st) { benchSortSmallMemory(st, s); })
      ->Iterations(3)->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(s.dir, ec);
  return 0;
}

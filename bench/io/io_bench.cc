// Import and export of a seeded list of address-like rows (1 million by
// default, DBHOST_BENCH_ROWS to change): the CSV is made once in a temporary
// directory, imported into a table file (replacing it each iteration) and
// the table exported to a CSV file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "address_rows.h"
#include "dbhost/error.h"
#include "io/table_io.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace {

namespace fs = std::filesystem;
using dbhost::FieldType;

long long rowsFromEnvironment() {
  const char* text = std::getenv("DBHOST_BENCH_ROWS");
  return text ? std::atoll(text) : 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const long long rows = rowsFromEnvironment();
  const fs::path dir = fs::temp_directory_path() / ("dbhost-io-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  try {
    dbhost::store::AliasRegistry aliases(dir / "priv");
    dbhost::store::Catalog catalog(aliases);
    const fs::path csv = dir / "addresses.csv";
    const fs::path table = dir / "ADDRESSES.DB";
    const fs::path exported = dir / "exported.csv";
    const auto csvBytes = dbhost::bench::writeAddressCsv(csv, rows, 42);
    std::cerr << "io_bench: " << rows << " rows, " << csvBytes / 1e6 << " MB of CSV in " << csv << "\n";

    benchmark::RegisterBenchmark("import_csv", [&](benchmark::State& state) {
      dbhost::io::ImportOptions options;
      options.replace = true;
      options.types = {{"Zip", FieldType::alpha(10)}};
      long long records = 0;
      for (auto _ : state) records = dbhost::io::importCsv(catalog, csv, catalog.locationOfFile(table), options).records;
      state.counters["records"] = static_cast<double>(records);
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * csvBytes));
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

    benchmark::RegisterBenchmark("export_csv", [&](benchmark::State& state) {
      if (!fs::exists(table)) {  // when run alone (--benchmark_filter=export)
        dbhost::io::ImportOptions options;
        dbhost::io::importCsv(catalog, csv, catalog.locationOfFile(table), options);
      }
      long long records = 0;
      for (auto _ : state) {
        std::ofstream out(exported, std::ios::binary | std::ios::trunc);
        records = dbhost::io::exportCsv(catalog, catalog.locationOfFile(table), out);
        out.close();
      }
      state.counters["records"] = static_cast<double>(records);
      state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(exported)));
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

    benchmark::RunSpecifiedBenchmarks();
  } catch (const dbhost::Error& e) {
    std::cerr << "io_bench: " << e.what() << "\n";
    fs::remove_all(dir);
    return 1;
  }
  benchmark::Shutdown();
  fs::remove_all(dir);
  return 0;
}

// The summary of a large mailing: a Direct list of 5,000 ZIPs (about 100
// pages), laid out with real font metrics and painted as PDF. Goal: layout
// and PDF together within a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "render/pango_text.h"
#include "render/pdf_painter.h"
#include "render/report_layout.h"

namespace dbhost::render {
namespace {

MemoryRowSource largeRun(int zips) {
  MemoryRowSource rows;
  TableRows zipcount{{"Zip5", "Quantity"}, {}};
  double direct = 0;
  for (int i = 0; i < zips; ++i) {
    char zip[16];
    std::snprintf(zip, sizeof zip, "%05d", 10000 + i * 17 % 89999);
    zipcount.rows.push_back({std::string(zip), 10.0 + i % 40});
    direct += 10.0 + i % 40;
  }
  rows.add("ZIPCOUNT.DB", zipcount);
  rows.add("3DGTZIP.DB", {{}, {}});
  TableRows cat2{{"Zip3", "Quantity"}, {}}, cat3{{"Zip3", "Quantity"}, {}};
  for (int i = 0; i < 300; ++i) {
    char zip[8];
    std::snprintf(zip, sizeof zip, "%03d", i);
    cat2.rows.push_back({std::string(zip), 50.0 + i});
    cat3.rows.push_back({std::string(zip), 1.0 + i % 49});
  }
  rows.add("CAT2.DB", cat2);
  rows.add("CAT3.DB", cat3);
  rows.add("CATEGORY.DB", {{"Cat", "Quantity", "Postage"},
                           {{std::string("1"), direct, Money::fromDouble(direct * 0.29)},
                            {std::string("2"), 59850.0, Money::fromDouble(59850 * 0.29)},
                            {std::string("3"), 7350.0, Money::fromDouble(7350 * 0.32)}}});
  rows.add("SUMPOSTG.DB", {{"PiecesToMail", "TotalPostage"}, {{direct + 67200, Money{123456789}}}});
  return rows;
}

void BM_LayoutAndPdf(benchmark::State& state) {
  const ReportDefinition def = loadReportDefinition(DBHOST_SOURCE_DIR "/report/MAILSUMM.toml");
  MemoryRowSource rows = largeRun(static_cast<int>(state.range(0)));
  const LayoutOptions options{Date::fromYmd(2024, 5, 6), format::RegionalSettings::forLocale("en_US")};
  const std::filesystem::path pdf =
      std::filesystem::temp_directory_path() / ("render_bench_" + std::to_string(::getpid()) + ".pdf");
  std::size_t pages = 0;
  for (auto _ : state) {
    PangoText text;
    const Layout layout = layoutReport(def, rows, options, text);
    paintPdfFile(layout, text, options.today, pdf);
    pages = layout.pages.size();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
  std::filesystem::remove(pdf);
}
BENCHMARK(BM_LayoutAndPdf)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LayoutOnly(benchmark::State& state) {
  const ReportDefinition def = loadReportDefinition(DBHOST_SOURCE_DIR "/report/MAILSUMM.toml");
  MemoryRowSource rows = largeRun(static_cast<int>(state.range(0)));
  const LayoutOptions options{Date::fromYmd(2024, 5, 6), format::RegionalSettings::forLocale("en_US")};
  PangoText text;
  for (auto _ : state) benchmark::DoNotOptimize(layoutReport(def, rows, options, text));
}
BENCHMARK(BM_LayoutOnly)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dbhost::render

BENCHMARK_MAIN();

// A read-only pass over one field of a table through the record cursor: the
// whole scan (every field of every record decoded, get() of the one field)
// against the scan of that field alone, as the presort's check of every
// piece's Zip reads it.
//
// Input: a table file (--file=F, e.g. MAIL.DB as the presort leaves it) or a
// generated address table of --records=N records. Prints the wall time of
// each kind of pass per run and the medians; both passes must see the same
// records and the same text, else it fails.
//
// Run: scan_bench [--file=F] [--records=N] [--field=Zip] [--runs=R]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "address_table.h"
#include "dbhost/error.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/sqlite_db.h"

namespace fs = std::filesystem;
using namespace dbhost;
using namespace dbhost::store;
using dbhost::store::bench::Clock;
using dbhost::store::bench::median;
using dbhost::store::bench::seconds;

namespace {

// What a pass saw: the records and the characters of the field's texts.
struct Seen {
  long long records = 0;
  long long characters = 0;
  bool operator==(const Seen&) const = default;
};

void add(Seen& seen, const Value& value) {
  ++seen.records;
  if (const auto* text = std::get_if<std::string>(&value)) seen.characters += static_cast<long long>(text->size());
}

}  // namespace

int main(int argc, char** argv) {
  configureSqlite();  // as the program does
  fs::path file;
  std::int64_t records = 1'000'000;
  std::string field = "Zip";
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--file=", 7) == 0) file = argv[i] + 7;
    else if (std::strncmp(argv[i], "--records=", 10) == 0) records = std::atoll(argv[i] + 10);
    else if (std::strncmp(argv[i], "--field=", 8) == 0) field = argv[i] + 8;
    else if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
    else {
      std::fprintf(stderr, "usage: scan_bench [--file=F] [--records=N] [--field=Zip] [--runs=R]\n");
      return 2;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "dbhost-scan-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  int status = 0;
  try {
    if (file.empty()) {
      file = dir / "MAIL.DB";
      bench::makeAddressTable(file, records, 42);
    }
    AliasRegistry aliases(dir / "priv");
    Catalog catalog(aliases);
    std::vector<double> whole, some;
    std::printf("run   whole   field  records\n");
    for (int r = 0; r < runs && status == 0; ++r) {
      Seen a, b;
      auto cursor = catalog.openCursor(catalog.locationOfFile(file), "MAIL.DB");
      auto t = Clock::now();
      cursor->scan([&](Cursor& record) { add(a, record.get(field)); });
      whole.push_back(seconds(t));
      t = Clock::now();
      cursor->scan({field}, [&](Cursor& record) { add(b, record.get(field)); });
      some.push_back(seconds(t));
      cursor->close();
      std::printf("%3d  %6.3f  %6.3f  %lld\n", r + 1, whole.back(), some.back(), a.records);
      if (!(a == b)) {
        std::fprintf(stderr, "scan_bench: the passes disagree: %lld records, %lld characters against %lld, %lld\n",
                     a.records, a.characters, b.records, b.characters);
        status = 1;
      }
    }
    std::printf("med  %6.3f  %6.3f\n", median(whole), median(some));
  } catch (const Error& e) {
    std::fprintf(stderr, "scan_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}

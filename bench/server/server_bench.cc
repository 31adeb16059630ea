// Bulk work on the server store: a table of N address-like records of every
// field type loaded through COPY, read back through COPY, and read in pages
// as a table window scrolls through it; then sorted into a new table.
//
// Needs a server: run it through server_bench.sh, which starts a throw-away
// one. Prints the wall time of each step and the peak resident memory after
// the reads (pages must not hold the table). Every read must see the N
// records with the same checksum, else it fails.
//
// Run: server_bench URI [--records=N] [--page=P]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "dbhost/error.h"
#include "store/server/record_pages.h"
#include "store/server/server_records.h"
#include "store/server/server_schema.h"
#include "store/server/writer_lock.h"

using namespace dbhost;
using namespace dbhost::store::server;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const Schema kSchema = {
    {"Name", FieldType::alpha(20)},  {"Address", FieldType::alpha(30)}, {"City", FieldType::alpha(15)},
    {"Zip", FieldType::alpha(10)},   {"Weight", FieldType::number()},   {"Postage", FieldType::money()},
    {"Pieces", FieldType::parse("I")}, {"Mailed", FieldType::parse("D")}, {"Sent", FieldType::parse("L")},
};

std::vector<Value> record(std::mt19937& rng) {
  static constexpr const char* kName[] = {"Anna Smith", "Bert Berg", "Cora Olsen", "Dirk Meyer", "Emma Novak"};
  static constexpr const char* kStreet[] = {"Main St", "Oak Ave", "Elm Rd\tRear", "Lake Dr", "Hill Ln\\2"};
  static constexpr const char* kCity[] = {"Springfield", "Riverton", "Fairview", "Georgetown", "Madison"};
  char zip[12], address[32];
  std::snprintf(zip, sizeof zip, "%05u", static_cast<unsigned>(rng() % 100000));
  std::snprintf(address, sizeof address, "%u %s", static_cast<unsigned>(rng() % 9999), kStreet[rng() % 5]);
  return {std::string(kName[rng() % 5]), std::string(address), std::string(kCity[rng() % 5]), std::string(zip),
          static_cast<double>(rng() % 100000) / 100.0, Money{static_cast<std::int64_t>(rng() % 10'000'000)},
          static_cast<std::int64_t>(rng() % 1000), Date{static_cast<std::int32_t>(19000 + rng() % 1000)},
          (rng() & 1) != 0};
}

// A checksum of what a read saw, to tell that every way read the same.
struct Seen {
  long long records = 0;
  std::uint64_t sum = 0;
  void add(const Record& r) {
    ++records;
    for (const auto& v : r.values) sum = sum * 31 + std::hash<std::string>{}(displayText(v));
  }
  bool operator==(const Seen&) const = default;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: server_bench URI [--records=N] [--page=P]\n");
    return 2;
  }
  long long records = 1'000'000;
  int page = 1000;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) records = std::atoll(argv[i] + 10);
    else if (std::strncmp(argv[i], "--page=", 7) == 0) page = std::atoi(argv[i] + 7);
  }
  try {
    Connection conn = Connection::open(ServerUri::parse(argv[1]), "BENCH");
    WriterLock lock(conn);
    ServerSchema schema(conn);

    auto start = Clock::now();
    schema.createTable(lock, "BENCH.DB", kSchema, [&](RecordSink& sink) {
      std::mt19937 rng(7);
      for (long long i = 0; i < records; ++i) {
        sink.add(record(rng));
      }
    });
    std::printf("copy in:  %lld records in %.2f s\n", records, since(start));

    start = Clock::now();
    Seen copied;
    readRecords(conn, "BENCH.DB", kSchema, [&](Record&& r) { copied.add(r); });
    std::printf("copy out: %lld records in %.2f s\n", copied.records, since(start));

    start = Clock::now();
    Seen paged;
    RecordPages pages(conn, "BENCH.DB", kSchema, page);
    for (std::vector<Record> batch; pages.next(batch);) {
      for (const auto& r : batch) paged.add(r);
    }
    std::printf("pages:    %lld records in pages of %d in %.2f s\n", paged.records, page, since(start));
    std::printf("peak resident memory after the reads: %ld MiB\n", peakKiB() / 1024);

    start = Clock::now();
    schema.sortTable(lock, "BENCH.DB", "SORTED.DB", {{"Zip", false}, {"Name", false}});
    std::printf("sort:     %lld records by Zip, Name in %.2f s\n", static_cast<long long>(schema.count("SORTED.DB")), since(start));

    if (copied.records != records || !(copied == paged)) {
      std::fprintf(stderr, "server_bench: the reads disagree (%lld, %lld records)\n", copied.records, paged.records);
      return 1;
    }
    schema.removeTable(lock, "BENCH.DB");
    schema.removeTable(lock, "SORTED.DB");
  } catch (const Error& e) {
    std::fprintf(stderr, "server_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

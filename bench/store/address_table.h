// A seeded generator of address-like tables for the store's benchmarks, and
// the clock and median their runs report.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dbhost/field_type.h"

namespace dbhost::store::bench {

// The mailing table's structure: Name, Address, City, State, Zip, Zip5,
// Zip3, Cat, Printed.
Schema addressSchema();

// Writes `records` address-like records to `file` (replacing it) through a
// staged table in one transaction; the same seed gives the same table.
// Returns the distinct Zip values, for searches.
std::vector<std::string> makeAddressTable(const std::filesystem::path& file, std::int64_t records,
                                          std::uint32_t seed);

using Clock = std::chrono::steady_clock;

// Seconds from `from` to now.
inline double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The median of `times` (of an even count, the mean of the middle two).
// REQUIRES: not empty.
inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t mid = times.size() / 2;
  return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
}

}  // namespace dbhost::store::bench

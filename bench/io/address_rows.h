// Seeded, reproducible address-like CSV rows for the import and export
// benchmarks: Name,Address,City,State,Zip,CustomerId, about 55 bytes a row,
// with ZIP+4s, blank ZIPs, names with accents and a few quoted addresses
// holding commas. The same seed gives the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace dbhost::bench {

// Writes a header and `rows` rows to `path`. Returns the file's size in bytes.
// Throws dbhost::Error when the file cannot be written.
std::uintmax_t writeAddressCsv(const std::filesystem::path& path, long long rows, std::uint64_t seed);

}  // namespace dbhost::bench

// A seeded generator of address-like tables for the store's benchmarks.
#pragma once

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

}  // namespace dbhost::store::bench

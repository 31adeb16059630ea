// The page writer against SQL: a byte string becomes a table (a page size,
// up to eight columns, records at rising positions whose values take every
// serial type of the record format, overflow sizes included); the records
// are written once by TableTreeWriter and once by prepared INSERTs, and
// what SQLite reads back from the two files must agree value for value,
// storage class included, with the writer's file passing quick_check.
// The decoder draws often from the edges where an encoder off by one at a
// limit goes wrong (integer widths, serial-type and key varint lengths,
// header lengths) and says which it reached.
// Shared by store_tests (fixed seeds) and the libFuzzer target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace dbhost::store::testing {

struct DifferentialResult {
  bool agree = true;
  std::string difference;  // what differed, when !agree
  std::int64_t records = 0;
  std::uint32_t pageSize = 0;
  std::set<std::string> edges;  // of generatorEdges(), those the table holds
};

// Every edge the decoder draws from, by name ("integer 128", "text length
// 58", "position 16384", "header length 129").
std::set<std::string> generatorEdges();

// Decodes `data` into a table, writes it both ways into two fresh files in
// `dir` (made, and emptied first) and compares them. Never throws for any
// input: a failure of either way is a difference.
DifferentialResult compareWriterWithInserts(const std::uint8_t* data, std::size_t size,
                                            const std::filesystem::path& dir);

}  // namespace dbhost::store::testing

// The page writer and prepared INSERTs, on a fixed set of generated tables,
// leave files that SQLite reads back alike (tree_writer_differential.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>
#include <set>
#include <vector>

#include "tree_writer_differential.h"

namespace dbhost::store::testing {
namespace {

TEST(TreeWriterDifferential, WritesWhatInsertsWriteOnEveryPageSize) {
  // A folder of this run's own, so that two runs of the tests side by side
  // (two builds, say) do not write each other's files.
  const auto dir = std::filesystem::path(::testing::TempDir()) /
                   ("dbhost-tree-writer-differential-" + std::to_string(::getpid()));
  std::set<std::uint32_t> pageSizes;
  std::set<std::string> edges;
  std::int64_t records = 0;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    // Sizes from nothing (an empty table) to some thousands of records.
    const std::size_t size = seed <= 2 ? seed - 1 : random() % (seed % 8 == 0 ? 40000 : 3000);
    std::vector<std::uint8_t> input(size);
    for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(random());
    const DifferentialResult r = compareWriterWithInserts(input.data(), input.size(), dir);
    EXPECT_TRUE(r.agree) << "seed " << seed << " (" << r.records << " records, page size " << r.pageSize
                         << "): " << r.difference;
    pageSizes.insert(r.pageSize);
    edges.insert(r.edges.begin(), r.edges.end());
    records += r.records;
  }
  std::filesystem::remove_all(dir);
  // The set reaches every page size SQLite allows, and many records.
  EXPECT_EQ(pageSizes.size(), 8u);
  // ...and every edge of a width.
  for (const std::string& edge : generatorEdges()) EXPECT_TRUE(edges.count(edge)) << "never reached: " << edge;
  EXPECT_GT(records, 10000);
}

}  // namespace
}  // namespace dbhost::store::testing

// The external merge sort on its own: every record comes back once, in key
// order, whether the records fit in memory or spill to many run files fed
// through several ranges; run files have no name; a sorter dropped in the
// middle of its merge stops cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/fast/record_sorter.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

using Record = std::pair<std::string, std::string>;

// Keys of random length over a small alphabet (many shared prefixes and
// keys shorter than the 8-byte prefix), each made unique by a suffix.
std::vector<Record> randomRecords(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) {
    std::string key(random() % 12, 'a');
    for (char& c : key) c = static_cast<char>("\0\1ab\xff"[random() % 5]);
    key += std::to_string(i);
    records.emplace_back(key, std::string(random() % 40, static_cast<char>('A' + i % 26)));
  }
  return records;
}

std::vector<Record> drain(RecordSorter& sorter) {
  std::vector<Record> out;
  std::string_view key, payload;
  while (sorter.next(key, payload)) out.emplace_back(std::string(key), std::string(payload));
  return out;
}

TEST(RecordSorter, GivesEveryRecordBackInKeyOrderInMemoryOrThroughRunFilesAndRanges) {
  ScratchDir temp;
  const std::vector<Record> records = randomRecords(5000, 7);
  std::vector<Record> expected = records;
  std::sort(expected.begin(), expected.end());
  struct Setup {
    std::size_t memoryBytes;
    int ranges;
    bool spills;
  };
  for (const Setup& s : {Setup{kSortMemoryBytes, 1, false}, Setup{kSortMemoryBytes, 3, false},
                         Setup{4096, 1, true}, Setup{4096, 3, true}, Setup{4096, 4, true}}) {
    RecordSorter::Options options;
    options.memoryBytes = s.memoryBytes;
    options.ranges = s.ranges;
    options.tempDir = temp.path();
    RecordSorter sorter(options);
    std::vector<std::thread> feeders;
    for (int range = 0; range < s.ranges; ++range) {
      feeders.emplace_back([&, range] {
        for (std::size_t i = static_cast<std::size_t>(range); i < records.size(); i += static_cast<std::size_t>(s.ranges)) {
          sorter.add(range, records[i].first, records[i].second);
        }
        sorter.finishRange(range);
      });
    }
    for (auto& t : feeders) t.join();
    EXPECT_EQ(sorter.runFiles() > 0, s.spills) << s.memoryBytes;
    EXPECT_TRUE(fs::is_empty(temp.path()));  // the run files have no name
    sorter.finish();
    EXPECT_EQ(sorter.count(), static_cast<std::int64_t>(records.size()));
    EXPECT_EQ(drain(sorter), expected) << s.memoryBytes << " bytes, " << s.ranges << " ranges";
  }
}

TEST(RecordSorter, EmptyInputAndARecordLargerThanTheMemory) {
  RecordSorter empty;
  empty.finish();
  std::string_view key, payload;
  EXPECT_FALSE(empty.next(key, payload));

  ScratchDir temp;
  RecordSorter::Options options;
  options.memoryBytes = 1024;
  options.tempDir = temp.path();
  RecordSorter sorter(options);
  const std::string big(1 << 20, 'x');  // larger than a run, and than a merge batch or read buffer
  sorter.add("b", big);
  sorter.add("a", "small");
  sorter.add("c", big + "y");
  sorter.finish();
  EXPECT_EQ(drain(sorter), (std::vector<Record>{{"a", "small"}, {"b", big}, {"c", big + "y"}}));
}

TEST(RecordSorter, ADroppedSorterStopsItsMergeMidway) {
  ScratchDir temp;
  RecordSorter::Options options;
  options.memoryBytes = 4096;
  options.tempDir = temp.path();
  const std::vector<Record> records = randomRecords(20000, 3);
  RecordSorter sorter(options);
  for (const Record& r : records) sorter.add(r.first, r.second);
  sorter.finish();
  std::string_view key, payload;
  ASSERT_TRUE(sorter.next(key, payload));
  // The destructor runs with the merging thread waiting for a free batch.
}

}  // namespace
}  // namespace dbhost::store::testing

#include "ui/record_buffer.h"

#include <random>

#include <gtest/gtest.h>

#include "memory_source.h"

namespace dbhost::ui {
namespace {

using testing::MemorySource;

Schema oneField() { return {{"N", FieldType::number()}}; }

// The record numbers on screen, from the first cell of each row.
std::vector<std::int64_t> numbers(const RecordBuffer& buffer) {
  std::vector<std::int64_t> out;
  for (const auto& row : buffer.visible()) out.push_back(std::stoll(row.cells[0]));
  return out;
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t n) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(first + i);
  return out;
}

TEST(RecordBuffer, EndOfALargeTableReadsOnlyAFewScreens) {
  MemorySource source(10'000'000, oneField(), /*countKnown=*/false);
  RecordBuffer buffer(source);
  buffer.setVisible(30);
  EXPECT_EQ(numbers(buffer), range(1, 30));
  EXPECT_EQ(buffer.topNumber(), 1);
  EXPECT_EQ(buffer.count(), std::nullopt);

  buffer.end();
  EXPECT_EQ(numbers(buffer), range(10'000'000 - 29, 30));
  EXPECT_EQ(buffer.topNumber(), std::nullopt) << "numbers from the end need the count";
  source.countKnown = true;
  EXPECT_EQ(buffer.topNumber(), 10'000'000 - 29);

  buffer.scroll(-30);
  buffer.scroll(-30);
  EXPECT_EQ(numbers(buffer), range(10'000'000 - 89, 30));
  EXPECT_LT(source.fetched, 400u) << "a window reads what comes into view, not the table";
  EXPECT_LE(buffer.held(), 30 * RecordBuffer::kScreens);
}

TEST(RecordBuffer, SmallTablesAndEmptyTables) {
  MemorySource empty(0, oneField(), false);
  RecordBuffer none(empty);
  none.setVisible(10);
  EXPECT_TRUE(none.visible().empty());
  EXPECT_EQ(none.count(), 0) << "an empty run from the first record is the whole table";
  none.end();
  none.scroll(5);
  EXPECT_TRUE(none.visible().empty());

  MemorySource three(3, oneField(), false);
  RecordBuffer few(three);
  few.setVisible(10);
  EXPECT_EQ(numbers(few), range(1, 3));
  EXPECT_EQ(few.count(), 3);
  few.end();
  EXPECT_EQ(numbers(few), range(1, 3));
  EXPECT_EQ(few.topNumber(), 1);
  few.scroll(2);
  EXPECT_EQ(numbers(few), range(1, 3)) << "a table shorter than the screen does not scroll";
}

// Random walks of every kind of move, against the obvious model: the top
// record moves by the step and stays within [1, n - visible + 1].
TEST(RecordBuffer, RandomMovesStayContiguousAndNumbered) {
  for (const std::int64_t n : {1, 7, 25, 26, 1000}) {
    for (const std::size_t visible : {1u, 5u, 25u}) {
      MemorySource source(n, oneField(), false);
      RecordBuffer buffer(source);
      buffer.setVisible(visible);
      const std::int64_t lastTop = std::max<std::int64_t>(1, n - static_cast<std::int64_t>(visible) + 1);
      std::int64_t top = 1;
      std::mt19937 random(static_cast<unsigned>(n * 31 + static_cast<std::int64_t>(visible)));
      for (int step = 0; step < 300; ++step) {
        const int move = static_cast<int>(random() % 8);
        const auto page = static_cast<std::int64_t>(visible);
        std::int64_t delta = 0;
        if (move == 0) {
          buffer.home();
          top = 1;
        } else if (move == 1) {
          buffer.end();
          top = lastTop;
        } else {
          const std::int64_t deltas[] = {1, -1, page, -page, 3 * page, -2 * page};
          delta = deltas[move - 2];
          buffer.scroll(delta);
          top = std::clamp<std::int64_t>(top + delta, 1, lastTop);
        }
        const std::int64_t shown = std::min<std::int64_t>(page, n);
        ASSERT_EQ(numbers(buffer), range(top, shown)) << "n=" << n << " visible=" << visible << " step " << step;
        source.countKnown = (step % 2) == 0;
        if (buffer.topNumber()) {
          ASSERT_EQ(*buffer.topNumber(), top);
        }
        ASSERT_LE(buffer.held(), visible * RecordBuffer::kScreens);
      }
    }
  }
}

TEST(RecordBuffer, ResizeKeepsTheTopRecord) {
  MemorySource source(1000, oneField());
  RecordBuffer buffer(source);
  buffer.setVisible(10);
  buffer.scroll(500);
  EXPECT_EQ(buffer.topNumber(), 501);
  buffer.setVisible(40);
  EXPECT_EQ(numbers(buffer), range(501, 40));
  buffer.end();
  buffer.setVisible(60);
  EXPECT_EQ(numbers(buffer), range(941, 60)) << "growing at the end keeps the last record at the bottom";
}

}  // namespace
}  // namespace dbhost::ui

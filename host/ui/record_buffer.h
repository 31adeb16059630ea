// The records of a window that are on screen and a few screens around them.
//
// The buffer holds one contiguous run of records in physical order, at most
// kScreens screens of them, and the index of the first one on screen (the
// top). Moving the top past either end of the run fetches the next records
// by position from the RecordSource; the far end of the run is dropped, so
// memory stays flat however large the table is. Home and End start a new run
// at the table's first or last record.
//
// Record numbers: the number of the run's first record is known when the run
// was reached from the table's start; the distance of its last record from
// the table's end is known when reached from the end. A record's number is
// then known from either (the second needs the table's count).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/record_source.h"

namespace dbhost::ui {

class RecordBuffer {
 public:
  static constexpr std::size_t kScreens = 4;

  // REQUIRES: `source` outlives the buffer.
  explicit RecordBuffer(RecordSource& source);

  // Sets how many records fit on screen (>= 1) and fills the screen, keeping
  // the top record where possible. The first call shows the first records.
  void setVisible(std::size_t rows);

  void home();                     // the first records on screen
  void end();                      // the last records on screen, the last one at the bottom
  void scroll(std::int64_t delta); // moves the top by `delta` records (< 0: back), within the table

  // The records on screen (fewer than visible rows only when the table has
  // fewer records).
  std::span<const Row> visible() const;

  // The 1-based record number of the top record on screen, when known.
  std::optional<std::int64_t> topNumber() const;

  // The table's record count when known: from the source, or from this run
  // when it reaches from the table's first record to its last.
  std::optional<std::int64_t> count() const;

  // The highest record number known to exist (at least what is on screen).
  std::int64_t knownAtLeast() const;

  // How many records the buffer holds (at most kScreens screens, plus one
  // fetch); for tests and the benchmark.
  std::size_t held() const { return rows_.size(); }

 private:
  void fetchDown(std::size_t n);
  void fetchUp(std::size_t n);
  void settle();  // fills the screen, clamps the top, trims the far end
  void trim();

  RecordSource& source_;
  std::vector<Row> rows_;  // a few screens: inserting at the front is cheap enough
  std::size_t top_ = 0;
  std::size_t visible_ = 0;
  bool atStart_ = false;  // rows_ begins with the table's first record
  bool atEnd_ = false;    // rows_ ends with the table's last record
  std::optional<std::int64_t> firstIndex_;  // 0-based index of rows_.front()
  std::optional<std::int64_t> backFromEnd_; // records after rows_.back()
};

}  // namespace dbhost::ui

// Where a table window's records come from, a few at a time.
//
// A window never holds a whole table: it asks for the records just after or
// just before a physical position, as they come into view. TableRecordSource
// reads a table file, ServerRecordSource a server table; tests give records
// from memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbhost/field_type.h"

namespace dbhost::ui {

// One record as a window shows it: its physical position and the display
// text of each field (printable, blank for a blank value).
struct Row {
  std::int64_t pos = 0;
  std::vector<std::string> cells;
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;

  // The table's fields, in order.
  virtual const Schema& schema() const = 0;

  // Up to `n` records whose position is after `after` (from the first record
  // when nullopt), in ascending position order. Fewer than `n` means the
  // table's last record is among them (or there are none). Throws
  // dbhost::Error naming the table when it cannot be read.
  virtual std::vector<Row> next(std::optional<std::int64_t> after, std::size_t n) = 0;

  // Up to `n` records whose position is before `before` (up to the last
  // record when nullopt), returned in ascending position order. Fewer than
  // `n` means the table's first record is among them.
  virtual std::vector<Row> previous(std::optional<std::int64_t> before, std::size_t n) = 0;

  // The number of records once known. A source may count in the background;
  // until then this is nullopt. Safe to call from the window's thread at
  // any time.
  virtual std::optional<std::int64_t> count() const = 0;
};

// The source of a stored table: named, and counted now or in the background.
class StoredRecordSource : public RecordSource {
 public:
  // The table's name in messages and in the window's title.
  virtual const std::string& name() const = 0;
  // Starts counting the records in the background (once).
  virtual void startCounting() = 0;
  // Counts the records now, on this thread, and returns the count. Throws
  // dbhost::Error naming the table when it cannot be counted.
  virtual std::int64_t countNow() = 0;
};

}  // namespace dbhost::ui

// A RecordSource in memory for tests: `n` records at positions 10, 20, ...
// whose first cell is the record's number. It counts what it was asked for,
// so that tests can tell that a window never reads a whole table, and it can
// keep its count back, as a table does while counting in the background.
// A test may give some records cells of their own (`cellsOf`).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/record_source.h"

namespace dbhost::ui::testing {

class MemorySource : public RecordSource {
 public:
  MemorySource(std::int64_t n, Schema schema, bool countKnown = true)
      : countKnown(countKnown), n_(n), schema_(std::move(schema)) {}

  const Schema& schema() const override { return schema_; }

  std::vector<Row> next(std::optional<std::int64_t> after, std::size_t n) override {
    ++calls;
    std::int64_t i = after ? *after / 10 : 0;  // index of the first record to give (0-based)
    std::vector<Row> rows;
    for (; i < n_ && rows.size() < n; ++i) rows.push_back(row(i));
    fetched += rows.size();
    return rows;
  }

  std::vector<Row> previous(std::optional<std::int64_t> before, std::size_t n) override {
    ++calls;
    std::int64_t i = before ? *before / 10 - 2 : n_ - 1;  // index of the record just before
    std::vector<Row> rows;
    for (; i >= 0 && rows.size() < n; --i) rows.push_back(row(i));
    std::reverse(rows.begin(), rows.end());
    fetched += rows.size();
    return rows;
  }

  std::optional<std::int64_t> count() const override {
    if (!countKnown) return std::nullopt;
    return n_;
  }

  // Record i (0-based) is at position 10 * (i + 1); its first cell is i + 1,
  // further cells "v<i+1>" except every seventh record's, which are blank;
  // or the cells of cellsOf[i].
  Row row(std::int64_t i) const {
    Row r;
    r.pos = 10 * (i + 1);
    if (auto own = cellsOf.find(i); own != cellsOf.end()) {
      r.cells = own->second;
      return r;
    }
    r.cells.push_back(std::to_string(i + 1));
    for (std::size_t c = 1; c < schema_.size(); ++c) r.cells.push_back((i + 1) % 7 == 0 ? "" : "v" + std::to_string(i + 1));
    return r;
  }

  std::size_t fetched = 0;
  int calls = 0;
  bool countKnown;
  std::map<std::int64_t, std::vector<std::string>> cellsOf;

 private:
  std::int64_t n_;
  Schema schema_;
};

}  // namespace dbhost::ui::testing

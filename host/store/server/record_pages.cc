/*
 * Reads a server table in pages, each statement bounded by a position instead of a row offset.
 * RecordPages keeps the positions of both ends of its last non-empty page and passes one as the
 * next bound; readPage takes its bound from the caller. Both get their records through rowsOf,
 * which reports a broken value by record number. The last two functions convert between record
 * numbers and positions.
 */
#include "store/server/record_pages.h"

#include <algorithm>
#include <limits>

#include "store/table_format.h"

namespace dbhost::store::server {

namespace {

// The records a statement selecting recordsSql's columns gives, in its order.
std::vector<Record> rowsOf(Connection& conn, std::string_view table, const Schema& schema, const std::string& sql,
                           const Params& params) {
  std::vector<Record> page;
  const Result rows = conn.exec(sql, params, table);
  // Slot 0 holds the position and the fields follow, hence one more than the schema.
  std::vector<Param> cells(schema.size() + 1);
  for (int r = 0; r < rows.rows(); ++r) {
    for (int c = 0; c < rows.columns(); ++c) {
      if (rows.isNull(r, c)) {
        // The cells are reused from row to row, so a NULL must clear the previous row's text.
        cells[c].reset();
      } else {
        cells[c].emplace(rows.text(r, c));
      }
    }
    try {
      page.push_back(recordFromCells(cells, schema));
    } catch (const BrokenValue& broken) {
      const std::int64_t pos = std::stoll(*cells[0]);
      throw brokenValueError(table, recordNumberAt(conn, table, pos), broken);
    }
  }
  return page;
}

}  // namespace

RecordPages::RecordPages(Connection& conn, std::string_view table, const Schema& schema, int pageSize,
                         std::optional<std::int64_t> after)
    : conn_(conn), table_(table), schema_(schema), pageSize_(pageSize), last_(after) {
  const std::string pos = conn.quoteName(kPosColumn);
  const std::string select = recordsSql(conn, table, schema);
  forwardSql_ = select + " WHERE " + pos + " > $1 ORDER BY " + pos + " LIMIT $2";
  // Descending order picks the rows nearest the bound: for positions 10 to 50 by tens, bound 50
  // and limit 2, it gives 40 and 30, not 10 and 20.
  backwardSql_ = select + " WHERE " + pos + " < $1 ORDER BY " + pos + " DESC LIMIT $2";
}

bool RecordPages::next(std::vector<Record>& page) {
  return read(forwardSql_, last_.value_or(std::numeric_limits<std::int64_t>::min()), false, page);
}

bool RecordPages::previous(std::vector<Record>& page) {
  // Empty until a page has been read, even when the constructor was given a start position.
  if (!first_) {
    page.clear();
    return false;
  }
  return read(backwardSql_, *first_, true, page);
}

bool RecordPages::read(const std::string& sql, std::int64_t from, bool backward, std::vector<Record>& page) {
  page = rowsOf(conn_, table_, schema_, sql, {std::to_string(from), std::to_string(pageSize_)});
  // Both ends stay as they were, so paging can go on from the last non-empty page.
  if (page.empty()) return false;
  // Must precede taking the ends, which rely on ascending order.
  if (backward) std::reverse(page.begin(), page.end());
  first_ = page.front().pos;
  last_ = page.back().pos;
  return true;
}

std::vector<Record> readPage(Connection& conn, std::string_view table, const Schema& schema, bool backward,
                             std::optional<std::int64_t> from, int n) {
  const std::string pos = conn.quoteName(kPosColumn);
  std::string sql = recordsSql(conn, table, schema);
  Params params{std::to_string(n)};
  if (from) {
    sql += " WHERE " + pos + (backward ? " < $2" : " > $2");
    params.push_back(std::to_string(*from));
  }
  std::vector<Record> page =
      rowsOf(conn, table, schema, sql + " ORDER BY " + pos + (backward ? " DESC" : "") + " LIMIT $1", params);
  if (backward) std::reverse(page.begin(), page.end());
  return page;
}

std::optional<std::int64_t> positionOfRecord(Connection& conn, std::string_view table, std::int64_t number) {
  // Number 0 would give a negative OFFSET, which the server refuses.
  if (number < 1) return std::nullopt;
  const std::string pos = conn.quoteName(kPosColumn);
  const Result r = conn.exec("SELECT " + pos + " FROM " + conn.qualified(table) + " ORDER BY " + pos +
                                 " OFFSET $1 LIMIT 1",
                             {std::to_string(number - 1)}, table);
  if (r.rows() == 0) return std::nullopt;
  return std::stoll(std::string(r.text(0, 0)));
}

// Counts positions up to and including `pos`: among 10, 20 and 30, position 20 gives 2.
std::int64_t recordNumberAt(Connection& conn, std::string_view table, std::int64_t pos) {
  const Result r = conn.exec("SELECT count(*) FROM " + conn.qualified(table) + " WHERE " +
                                 conn.quoteName(kPosColumn) + " <= $1",
                             {std::to_string(pos)}, table);
  return std::stoll(std::string(r.text(0, 0)));
}

}  // namespace dbhost::store::server

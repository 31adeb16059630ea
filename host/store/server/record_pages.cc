#include "store/server/record_pages.h"

#include <algorithm>
#include <limits>

#include "store/table_format.h"

namespace dbhost::store::server {

RecordPages::RecordPages(Connection& conn, std::string_view table, const Schema& schema, int pageSize,
                         std::optional<std::int64_t> after)
    : conn_(conn), table_(table), schema_(schema), pageSize_(pageSize), last_(after) {
  const std::string pos = conn.quoteName(kPosColumn);
  const std::string select = recordsSql(conn, table, schema);
  forwardSql_ = select + " WHERE " + pos + " > $1 ORDER BY " + pos + " LIMIT $2";
  backwardSql_ = select + " WHERE " + pos + " < $1 ORDER BY " + pos + " DESC LIMIT $2";
}

bool RecordPages::next(std::vector<Record>& page) {
  return read(forwardSql_, last_.value_or(std::numeric_limits<std::int64_t>::min()), false, page);
}

bool RecordPages::previous(std::vector<Record>& page) {
  if (!first_) {
    page.clear();
    return false;
  }
  return read(backwardSql_, *first_, true, page);
}

bool RecordPages::read(const std::string& sql, std::int64_t from, bool backward, std::vector<Record>& page) {
  page.clear();
  const Result rows = conn_.exec(sql, {std::to_string(from), std::to_string(pageSize_)}, table_);
  std::vector<Param> cells(schema_.size() + 1);
  for (int r = 0; r < rows.rows(); ++r) {
    for (int c = 0; c < rows.columns(); ++c) {
      if (rows.isNull(r, c)) {
        cells[c].reset();
      } else {
        cells[c].emplace(rows.text(r, c));
      }
    }
    try {
      page.push_back(recordFromCells(cells, schema_));
    } catch (const BrokenValue& broken) {
      const std::int64_t pos = std::stoll(*cells[0]);
      throw brokenValueError(table_, recordNumberAt(conn_, table_, pos), broken);
    }
  }
  if (page.empty()) return false;
  if (backward) std::reverse(page.begin(), page.end());
  first_ = page.front().pos;
  last_ = page.back().pos;
  return true;
}

std::optional<std::int64_t> positionOfRecord(Connection& conn, std::string_view table, std::int64_t number) {
  if (number < 1) return std::nullopt;
  const std::string pos = conn.quoteName(kPosColumn);
  const Result r = conn.exec("SELECT " + pos + " FROM " + conn.qualified(table) + " ORDER BY " + pos +
                                 " OFFSET $1 LIMIT 1",
                             {std::to_string(number - 1)}, table);
  if (r.rows() == 0) return std::nullopt;
  return std::stoll(std::string(r.text(0, 0)));
}

std::int64_t recordNumberAt(Connection& conn, std::string_view table, std::int64_t pos) {
  const Result r = conn.exec("SELECT count(*) FROM " + conn.qualified(table) + " WHERE " +
                                 conn.quoteName(kPosColumn) + " <= $1",
                             {std::to_string(pos)}, table);
  return std::stoll(std::string(r.text(0, 0)));
}

}  // namespace dbhost::store::server

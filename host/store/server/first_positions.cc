/*
 * Keeps two maps filled by one query: from a key's encoded text to its first position, and from
 * that position to the record's values and the position before it. A lookup takes the position
 * from find() and the record from at(). inserted() and updated() carry a post into the maps
 * without asking the server, so they must be called for posts in the order these happen.
 */
#include "store/server/first_positions.h"

#include <algorithm>

#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::store::server {

std::optional<FirstPositions> FirstPositions::read(Connection& conn, std::string_view table, const Schema& schema,
                                                   const std::vector<std::size_t>& fields, std::size_t maxKeys) {
  std::string keys;
  for (std::size_t f : fields) keys += (keys.empty() ? "" : ", ") + conn.quoteName(schema[f].name);
  const std::string pos = conn.quoteName(kPosColumn), name = conn.qualified(table);
  // The first position of each key, its record, and the position before it
  // (one probe of the primary key each).
  const Result r = conn.exec("SELECT " + columnList(conn, schema) + ", (SELECT max(p." + pos + ") FROM " + name +
                                 " p WHERE p." + pos + " < f." + pos + ") FROM " + name + " f WHERE " + pos +
                                 " IN (SELECT min(" + pos + ") FROM " + name + " GROUP BY " + keys + " LIMIT " +
                                 std::to_string(maxKeys + 1) + ")",
                             {}, table);
  // The query asks for one key more than allowed: with a limit of 1000, 1001 rows show that there
  // are too many without the server sending the rest.
  if (static_cast<std::size_t>(r.rows()) > maxKeys) return std::nullopt;
  FirstPositions out;
  out.readAt = conn.commits();
  out.first_.reserve(static_cast<std::size_t>(r.rows()));
  // A record's cells are its position and then its fields, so field f is in cell f + 1. The column
  // numbered `width` lies past them and holds the position before.
  const int width = static_cast<int>(schema.size()) + 1;
  std::vector<Param> cells(static_cast<std::size_t>(width));
  Params key(fields.size());
  for (int row = 0; row < r.rows(); ++row) {
    for (int c = 0; c < width; ++c) {
      cells[c].reset();
      if (!r.isNull(row, c)) cells[c].emplace(r.text(row, c));
    }
    Record record = recordFromCells(cells, schema);
    for (std::size_t k = 0; k < fields.size(); ++k) key[k] = cells[fields[k] + 1];
    out.first_.emplace(encode(key), record.pos);
    std::optional<std::int64_t> before;
    if (!r.isNull(row, width)) before = std::stoll(std::string(r.text(row, width)));
    out.records_.emplace(record.pos, First{std::move(record.values), before});
  }
  return out;
}

// Each field as a mark (0 blank, 1 text), then for a text its length and
// bytes: no two keys share an encoding.
std::string FirstPositions::encode(const Params& key) {
  std::string out;
  for (const Param& p : key) {
    out += p ? '\1' : '\0';
    if (!p) continue;
    // The length keeps ("a", "bc") apart from ("ab", "c"), and gives an empty text "0:" where a
    // blank has only its mark.
    out += std::to_string(p->size());
    out += ':';
    out += *p;
  }
  return out;
}

std::optional<std::int64_t> FirstPositions::find(const Params& key) const {
  const auto it = first_.find(encode(key));
  if (it == first_.end()) return std::nullopt;
  return it->second;
}

const FirstPositions::First* FirstPositions::at(std::int64_t pos) const {
  const auto it = records_.find(pos);
  return it == records_.end() ? nullptr : &it->second;
}

void FirstPositions::inserted(const Params& key, std::int64_t pos) {
  auto [it, added] = first_.emplace(encode(key), pos);
  // A key first found at 10 moves to 7 when a record is inserted there, and stays at 10 after an
  // insert at 12. The new record is not added to `records_`, so at() returns null for its
  // position.
  if (!added) it->second = std::min(it->second, pos);
  // Only the first kept record after `pos` can have had its neighbour below it.
  const auto next = records_.upper_bound(pos);
  // With a kept record at 10 whose neighbour is 6, an insert at 8 makes the neighbour 8, and one
  // at 4 changes nothing.
  if (next != records_.end() && (!next->second.before || *next->second.before < pos)) next->second.before = pos;
}

void FirstPositions::updated(std::int64_t pos, const std::vector<Value>& values) {
  if (auto it = records_.find(pos); it != records_.end()) it->second.values = values;
}

}  // namespace dbhost::store::server

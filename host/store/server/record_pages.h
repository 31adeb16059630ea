// A window's way through a server table: pages of records in position
// order, forward and back, each page one statement of its own (keyset
// paging on `_pos`), so that a reader holds no transaction and no more than
// a page in memory however large the table is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "store/server/pg_connection.h"
#include "store/server/server_records.h"

namespace dbhost::store::server {

class RecordPages {
 public:
  // Pages of `pageSize` records of `table` (fields `schema`), starting
  // after position `after` (from the first record by default).
  // REQUIRES: `conn` and `schema` outlive the pages; pageSize > 0.
  RecordPages(Connection& conn, std::string_view table, const Schema& schema, int pageSize,
              std::optional<std::int64_t> after = std::nullopt);

  // Fills `page` with the records after the last page's last; false when
  // none are left. Throws the error naming the table and the record number
  // for a value that breaks its field, ServerError for what the server
  // refuses.
  bool next(std::vector<Record>& page);
  // Fills `page` with the records, in order, before the last page's first;
  // false when none are before it. Throws as next.
  bool previous(std::vector<Record>& page);

 private:
  bool read(const std::string& sql, std::int64_t from, bool backward, std::vector<Record>& page);

  Connection& conn_;
  std::string table_;
  const Schema& schema_;
  int pageSize_;
  std::string forwardSql_, backwardSql_;
  std::optional<std::int64_t> first_, last_;  // positions of the last page's ends
};

// Up to `n` records of `table` (fields `schema`) in position order: those
// after position `from` (from the first record when nullopt), or with
// `backward` those before it (up to the last record when nullopt). One
// statement. Throws as RecordPages::next.
std::vector<Record> readPage(Connection& conn, std::string_view table, const Schema& schema, bool backward,
                             std::optional<std::int64_t> from, int n);

// The position of record number `number` (1 for the first) of `table`, or
// nothing when the table has fewer records. For a window's jump.
std::optional<std::int64_t> positionOfRecord(Connection& conn, std::string_view table, std::int64_t number);

// The number of the record at position `pos` (1 for the first) of `table`.
std::int64_t recordNumberAt(Connection& conn, std::string_view table, std::int64_t pos);

}  // namespace dbhost::store::server

// Records of a table file for a window, read as they come into view.
//
// The file is opened read-only. Records are fetched by position ranges
// ("_pos" > p ascending, "_pos" < p descending, each with a LIMIT), never by
// OFFSET, so reaching the 10-millionth record costs what reaching the first
// does. The record count, which takes a full pass over a large table, is
// taken on a second connection by a worker in the background.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/parallel.h"
#include "store/sqlite_db.h"
#include "ui/record_source.h"

namespace dbhost::ui {

class TableRecordSource : public StoredRecordSource {
 public:
  // Opens `file` and reads its structure. `name` names the table in
  // messages. Throws dbhost::Error naming `name` when the file is missing or
  // is not a table.
  TableRecordSource(const std::filesystem::path& file, std::string name);
  // Stops a running count and waits for its worker.
  ~TableRecordSource() override;

  TableRecordSource(const TableRecordSource&) = delete;
  TableRecordSource& operator=(const TableRecordSource&) = delete;

  const std::string& name() const override { return name_; }
  const Schema& schema() const override { return schema_; }
  std::vector<Row> next(std::optional<std::int64_t> after, std::size_t n) override;
  std::vector<Row> previous(std::optional<std::int64_t> before, std::size_t n) override;
  std::optional<std::int64_t> count() const override;

  void startCounting() override;
  std::int64_t countNow() override;

 private:
  std::vector<Row> fetch(store::Statement& stmt, bool descending);

  std::filesystem::path file_;
  std::string name_;
  store::Database db_;
  Schema schema_;
  store::Statement first_, after_, last_, before_;
  std::atomic<std::int64_t> count_{-1};  // -1 while unknown
  std::atomic<bool> stop_{false};
  std::unique_ptr<store::Database> countDb_;  // used by counter_ only, until it ends
  parallel::Worker counter_{"record count"};
};

}  // namespace dbhost::ui

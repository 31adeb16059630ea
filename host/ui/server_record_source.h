// Records of a server table for a window, read as they come into view.
//
// Pages are read by position ranges (readPage: "_pos" > p ascending, "_pos"
// < p descending, each with a LIMIT), never by OFFSET, each one statement on
// the source's own connection, so that a window holds no transaction and
// never makes a writer wait, and reaching the 10-millionth record costs
// what reaching the first does. The record count is taken on a second
// connection by a worker in the background, cancelled on the server when
// the source goes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/parallel.h"
#include "store/server/pg_connection.h"
#include "store/server/server_store.h"
#include "ui/record_source.h"

namespace dbhost::ui {

class ServerRecordSource : public StoredRecordSource {
 public:
  // Connects to the server of `store` and reads the fields of `table`,
  // named `name` in messages. Throws dbhost::Error naming `name` when the
  // table is missing or not one dbhost wrote, or the server cannot be
  // reached.
  ServerRecordSource(const store::server::ServerStore& store, std::string table, std::string name);
  // Cancels a running count and waits for its worker.
  ~ServerRecordSource() override;

  ServerRecordSource(const ServerRecordSource&) = delete;
  ServerRecordSource& operator=(const ServerRecordSource&) = delete;

  const std::string& name() const override { return name_; }
  const Schema& schema() const override { return schema_; }
  std::vector<Row> next(std::optional<std::int64_t> after, std::size_t n) override;
  std::vector<Row> previous(std::optional<std::int64_t> before, std::size_t n) override;
  std::optional<std::int64_t> count() const override;
  void startCounting() override;
  std::int64_t countNow() override;

 private:
  std::vector<Row> page(bool backward, std::optional<std::int64_t> from, std::size_t n);

  const store::server::ServerStore& store_;
  std::string table_;
  std::string name_;
  std::optional<store::server::Connection> conn_;
  Schema schema_;
  std::atomic<std::int64_t> count_{-1};  // -1 while unknown
  std::optional<store::server::Connection> countConn_;  // used by counter_ only, until it ends
  parallel::Worker counter_{"record count"};
};

}  // namespace dbhost::ui

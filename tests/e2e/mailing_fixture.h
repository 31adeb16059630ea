// A mailing in a temporary folder: a working directory and a private
// directory, a session on them whose status line records every message, and
// helpers to write input tables and read result tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/session.h"
#include "dbhost/value.h"

namespace dbhost::testing {

// One address of NAMES.DB.
struct Address {
  std::string name, address, city, state, zip;
};

// The status line of a test: remembers every message in order.
class RecordingStatusLine : public ui::StatusLine {
 public:
  explicit RecordingStatusLine(std::vector<std::string>& messages) : messages_(messages) {}
  void show(std::string_view text) override { messages_.emplace_back(text); }
  const std::string& last() const override { return messages_.empty() ? empty_ : messages_.back(); }
  void finish() override {}

 private:
  std::vector<std::string>& messages_;
  std::string empty_;
};

using Row = std::vector<Value>;

class MailingFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new session on the fixture's directories (as a new dbhost command).
  std::unique_ptr<app::Session> newSession(bool withWorkdir = true);

  // Writes a table file `name` in the working directory.
  void writeTable(const std::string& name, const Schema& schema, const std::vector<Row>& rows);
  // NAMES.DB with the five address fields (A30, Zip A10) and, when
  // `extraField`, a field "Phone" A12 between State and Zip, always blank.
  void writeNames(const std::vector<Address>& addresses, bool extraField = false);
  // RATE.DB with one record per pair of rates.
  void writeRates(const std::vector<std::pair<double, double>>& rates);

  // Runs a script of this build (MAILPREP, MAILWIPE) in a new session.
  void runScript(const std::string& name, bool withWorkdir = true);
  // NAMES.DB of `addresses`, RATE.DB of 0.29 and 0.32, then MAILPREP.
  void runPresort(const std::vector<Address>& addresses);
  std::filesystem::path mail() const { return work_ / "MAIL.DB"; }

  std::vector<Row> readTable(const std::filesystem::path& file);
  Schema structureOf(const std::filesystem::path& file);
  bool exists(const std::string& name) const { return std::filesystem::exists(work_ / name); }
  std::string fileBytes(const std::filesystem::path& file) const;

  // Values of one field of every record of a table, as display texts.
  std::vector<std::string> column(const std::filesystem::path& file, const std::string& field);
  // Pieces of MAIL.DB (separator records left out) per category.
  std::map<std::string, int> categoryCounts();
  // Key field value -> Quantity, of a count table in the working directory.
  std::map<std::string, double> quantities(const std::string& table, const std::string& key);

  std::filesystem::path root_, work_, priv_;
  // Further settings of every new session ("direct_min" -> "5").
  std::map<std::string, std::string> settings_;
  std::vector<std::string> messages_;
  std::vector<std::string> windows_;
  std::string closingLine_;  // of the last script run
  // The file system every new session writes through.
  file::FileSystem* files_ = &file::realFileSystem();
};

// `count` addresses with ZIP `zip`, names "<prefix> 000" upwards.
std::vector<Address> pieces(int count, const std::string& zip, const std::string& prefix = "Piece");

// The addresses of `a`, then those of `b`.
std::vector<Address> operator+(std::vector<Address> a, const std::vector<Address>& b);

}  // namespace dbhost::testing

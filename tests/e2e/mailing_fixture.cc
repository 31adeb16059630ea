#include "mailing_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/script_runner.h"
#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::testing {

void MailingFixture::SetUp() {
  char pattern[] = "/tmp/dbhost-mailing-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
  work_ = root_ / "work";
  priv_ = root_ / "priv";
  std::filesystem::create_directories(work_);
  std::filesystem::create_directories(priv_);
}

void MailingFixture::TearDown() { std::filesystem::remove_all(root_); }

std::unique_ptr<app::Session> MailingFixture::newSession(bool withWorkdir) {
  app::SessionOptions options;
  options.privDir = priv_;
  options.settings = settings_;
  if (withWorkdir) options.settings["workdir"] = work_.string();
  options.statusLine = std::make_unique<RecordingStatusLine>(messages_);
  options.files = files_;
  return std::make_unique<app::Session>(std::move(options));
}

void MailingFixture::writeTable(const std::string& name, const Schema& schema, const std::vector<Row>& rows) {
  store::StagedTable staged(work_ / name, schema);
  {
    store::Database db(staged.path(), store::Database::Mode::ReadWrite);
    std::string sql = "INSERT INTO records(\"_pos\"";
    for (const auto& field : schema) sql += ", " + store::quoteIdentifier(field.name);
    sql += ") VALUES (?";
    for (size_t i = 0; i < schema.size(); ++i) sql += ", ?";
    sql += ")";
    store::Transaction transaction(db);
    auto insert = db.prepare(sql);
    std::int64_t pos = 0;
    for (const auto& row : rows) {
      insert.bindInt(1, pos += store::kPosStep);
      for (size_t i = 0; i < schema.size(); ++i) store::bindValue(insert, static_cast<int>(i) + 2, row[i], schema[i]);
      insert.run();
      insert.reset();
    }
    transaction.commit();
  }
  staged.commit();
}

void MailingFixture::writeNames(const std::vector<Address>& addresses, bool extraField) {
  Schema schema = {{"Name", FieldType::alpha(30)},
                   {"Address", FieldType::alpha(30)},
                   {"City", FieldType::alpha(20)},
                   {"State", FieldType::alpha(2)}};
  if (extraField) schema.push_back({"Phone", FieldType::alpha(12)});
  schema.push_back({"Zip", FieldType::alpha(10)});
  std::vector<Row> rows;
  for (const auto& a : addresses) {
    Row row = {a.name, a.address, a.city, a.state};
    if (extraField) row.emplace_back(std::string("555-0100"));
    row.emplace_back(a.zip);
    rows.push_back(std::move(row));
  }
  writeTable("NAMES.DB", schema, rows);
}

void MailingFixture::writeRates(const std::vector<std::pair<double, double>>& rates) {
  Schema schema = {{"FirstClassPresort", FieldType::number()}, {"NormalRate", FieldType::number()}};
  std::vector<Row> rows;
  for (auto [first, normal] : rates) rows.push_back({first, normal});
  writeTable("RATE.DB", schema, rows);
}

void MailingFixture::runScript(const std::string& name, bool withWorkdir) {
  auto session = newSession(withWorkdir);
  app::runScript(std::filesystem::path(DBHOST_TEST_OBJECTS) / (name + ".so"), *session);
  for (const auto& window : session->windows()) windows_.push_back(window.table);
  closingLine_ = session->closingLine();
}

void MailingFixture::runPresort(const std::vector<Address>& addresses) {
  writeNames(addresses);
  writeRates({{0.29, 0.32}});
  runScript("MAILPREP");
}

std::vector<Row> MailingFixture::readTable(const std::filesystem::path& file) {
  auto session = newSession();
  auto cursor = session->catalog().openCursor(session->catalog().locationOfFile(file), file.filename().string());
  std::vector<Row> rows;
  cursor->scan([&](Cursor& c) {
    Row row;
    for (const auto& field : c.schema()) row.push_back(c.get(field.name));
    rows.push_back(std::move(row));
  });
  return rows;
}

Schema MailingFixture::structureOf(const std::filesystem::path& file) {
  auto session = newSession();
  return session->catalog().schema(session->catalog().locationOfFile(file));
}

std::vector<std::string> MailingFixture::column(const std::filesystem::path& file, const std::string& field) {
  const int index = findField(structureOf(file), field);
  EXPECT_GE(index, 0) << field;
  std::vector<std::string> values;
  for (const auto& row : readTable(file)) values.push_back(displayText(row.at(index)));
  return values;
}

std::map<std::string, int> MailingFixture::categoryCounts() {
  std::map<std::string, int> counts;
  for (const auto& cat : column(mail(), "Cat")) {
    if (!cat.empty()) ++counts[cat];
  }
  return counts;
}

std::map<std::string, double> MailingFixture::quantities(const std::string& table, const std::string& key) {
  std::map<std::string, double> result;
  const auto keys = column(work_ / table, key);
  const auto values = column(work_ / table, "Quantity");
  for (size_t i = 0; i < keys.size(); ++i) result[keys[i]] = std::stod(values[i]);
  return result;
}

std::string MailingFixture::fileBytes(const std::filesystem::path& file) const {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<Address> pieces(int count, const std::string& zip, const std::string& prefix) {
  std::vector<Address> result;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s %03d", prefix.c_str(), i);
    result.push_back({name, std::to_string(100 + i) + " Main St", "Springfield", "IL", zip});
  }
  return result;
}

std::vector<Address> operator+(std::vector<Address> a, const std::vector<Address>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace dbhost::testing

#include "address_table.h"

#include <random>
#include <set>

#include "store/sqlite_db.h"
#include "store/staged_table.h"
#include "store/table_format.h"

namespace dbhost::store::bench {

Schema addressSchema() {
  return {{"Name", FieldType::alpha(20)}, {"Address", FieldType::alpha(20)}, {"City", FieldType::alpha(15)},
          {"State", FieldType::alpha(2)},  {"Zip", FieldType::alpha(10)},     {"Zip5", FieldType::alpha(5)},
          {"Zip3", FieldType::alpha(3)},   {"Cat", FieldType::alpha(1)},      {"Printed", FieldType::alpha(1)}};
}

std::vector<std::string> makeAddressTable(const std::filesystem::path& file, std::int64_t records,
                                          std::uint32_t seed) {
  static constexpr const char* kFirst[] = {"Anna", "Bert", "Cora", "Dirk", "Emma", "Finn", "Gala", "Hugo",
                                           "Iris", "Jon",  "Kara", "Lars", "Mira", "Nils", "Olga", "Piet"};
  static constexpr const char* kLast[] = {"Smith", "Berg", "Olsen", "Meyer", "Novak", "Rossi",
                                          "Dubois", "Kim", "Silva", "Young", "Quinn", "Ward"};
  static constexpr const char* kStreet[] = {"Main St", "Oak Ave", "Elm Rd", "Lake Dr", "Hill Ln", "Park Blvd"};
  static constexpr const char* kCity[] = {"Springfield", "Riverton", "Fairview", "Georgetown", "Madison"};
  static constexpr const char* kState[] = {"NY", "CA", "TX", "WA", "OH", "FL"};

  std::mt19937 rng(seed);
  auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };
  // Zip codes cluster: a few thousand five-digit codes, some with a ZIP+4.
  std::vector<std::string> zips;
  for (int i = 0; i < 4000; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(rng() % 100000));
    zips.emplace_back(buf);
  }
  const Schema schema = addressSchema();
  StagedTable staged(file, schema);
  std::set<std::string> distinct;
  {
    Database db = staged.open();
    Transaction txn(db);
    std::string sql = "INSERT INTO records(_pos";
    for (const Field& f : schema) sql += ", " + quoteIdentifier(f.name);
    sql += ") VALUES(?";
    for (size_t i = 0; i < schema.size(); ++i) sql += ", ?";
    sql += ")";
    Statement insert = db.prepare(sql);
    for (std::int64_t r = 1; r <= records; ++r) {
      std::string zip = zips[rng() % zips.size()];
      if (rng() % 4 == 0) zip += std::to_string(1000 + rng() % 9000);
      distinct.insert(zip);
      const Value values[] = {std::string(pick(kFirst)) + " " + pick(kLast),
                              std::to_string(1 + rng() % 9999) + " " + pick(kStreet),
                              std::string(pick(kCity)),
                              std::string(pick(kState)),
                              zip,
                              zip.substr(0, 5),
                              zip.substr(0, 3),
                              std::string(1, static_cast<char>('1' + rng() % 3)),
                              std::monostate{}};
      insert.bindInt(1, r * kPosStep);
      for (size_t i = 0; i < schema.size(); ++i) bindValue(insert, static_cast<int>(i) + 2, values[i], schema[i]);
      insert.run();
      insert.reset();
    }
    insert = Statement();
    txn.commit();
  }
  staged.commit();
  return {distinct.begin(), distinct.end()};
}

}  // namespace dbhost::store::bench

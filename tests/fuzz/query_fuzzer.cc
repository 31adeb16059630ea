// libFuzzer target: a query text through the parser and, when it parses,
// the checker against a small fixture catalog (the mailing's tables, empty,
// in a temporary working directory), then the compiler and the ways' SQL,
// with a change's link by IN and by the member set, the statements that
// read the tables alone prepared over a connection. Errors are
// dbhost::Error; anything else escaping, or a crash or sanitizer report, is a
// finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "dbhost/error.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_connection.h"
#include "query/query_parser.h"
#include "query/ways/member_set.h"
#include "query/ways/way_sql.h"
#include "store/sqlite_db.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace {

namespace fs = std::filesystem;
using dbhost::FieldType;
using dbhost::Schema;

// The fixture: PRIV and WORK in a temporary directory, WORK holding the
// tables that the mailing's query texts name.
class Fixture {
 public:
  Fixture() {
    root_ = fs::temp_directory_path() / ("dbhost-query-fuzz-" + std::to_string(getpid()));
    fs::create_directories(root_ / "work");
    aliases_ = std::make_unique<dbhost::store::AliasRegistry>(root_ / "priv");
    aliases_->add("WORK", "Standard", root_ / "work");
    catalog_ = std::make_unique<dbhost::store::Catalog>(*aliases_);
    const Schema names = {{"Name", FieldType::alpha(30)},  {"Address", FieldType::alpha(30)},
                          {"City", FieldType::alpha(20)},  {"State", FieldType::alpha(2)},
                          {"Zip", FieldType::alpha(10)}};
    Schema mail = names;
    for (auto field : {dbhost::Field{"Zip5", FieldType::alpha(5)}, dbhost::Field{"Zip3", FieldType::alpha(3)},
                       dbhost::Field{"Cat", FieldType::alpha(1)}, dbhost::Field{"Printed", FieldType::alpha(1)}}) {
      mail.push_back(field);
    }
    catalog_->create(catalog_->resolve(":WORK:NAMES.DB"), names);
    catalog_->create(catalog_->resolve(":WORK:MAIL.DB"), mail);
    catalog_->create(catalog_->resolve(":WORK:RATE.DB"),
                     {{"FirstClassPresort", FieldType::number()}, {"NormalRate", FieldType::number()}});
    catalog_->create(catalog_->resolve(":WORK:CATEGORY.DB"),
                     {{"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::number()},
                      {"Postage", FieldType::money()}});
    catalog_->create(catalog_->resolve(":WORK:CAT.DB"),
                     {{"Cat", FieldType::alpha(1)}, {"Quantity", FieldType::number()}});
    catalog_->create(catalog_->resolve(":WORK:ZC1.DB"),
                     {{"Zip5", FieldType::alpha(5)}, {"Quantity", FieldType::number()}});
    catalog_->create(catalog_->resolve(":WORK:ZIPCOUNT.DB"),
                     {{"Zip5", FieldType::alpha(5)}, {"Quantity", FieldType::number()}});
    catalog_->create(catalog_->resolve(":WORK:3DGTZIP.DB"),
                     {{"Zip3", FieldType::alpha(3)}, {"Quantity", FieldType::number()}});
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  dbhost::store::Catalog& catalog() { return *catalog_; }

 private:
  fs::path root_;
  std::unique_ptr<dbhost::store::AliasRegistry> aliases_;
  std::unique_ptr<dbhost::store::Catalog> catalog_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;  // made once per fuzzing process, removed at its exit
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto parsed = dbhost::query::parseQuery(text);
    const auto checked = dbhost::query::checkQuery(parsed, fixture.catalog());
    const dbhost::query::CompiledQuery compiled = dbhost::query::compileQuery(checked);
    // The ways' statements that read the query's tables alone, prepared as
    // the runner would prepare them.
    dbhost::store::Database db = dbhost::query::openQueryConnection(compiled, dbhost::query::kReaderCacheKiB, 0,
                                                                    {dbhost::query::registerMemberFunction});
    for (const bool linkBySet : {false, true}) {
      const dbhost::query::WaySql ways = dbhost::query::compileWays(checked, compiled, linkBySet);
      if (ways.statements.size() != compiled.statements.size()) __builtin_trap();
      for (const dbhost::query::SqlStatement* s : {static_cast<const dbhost::query::SqlStatement*>(&ways.matchCount),
                                                  static_cast<const dbhost::query::SqlStatement*>(&ways.matchCountWhole),
                                                  static_cast<const dbhost::query::SqlStatement*>(&ways.groupScan),
                                                  &ways.memberKeys}) {
        if (!s->sql.empty()) db.prepare(s->sql);
      }
    }
  } catch (const dbhost::Error&) {
  }
  return 0;
}

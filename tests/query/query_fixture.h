// A session for query tests: a temporary WORK and PRIV directory with a
// catalog over them, and tables written from and read back as text.
//
// Table text: a header "Name:Type | Name:Type ..." and one line per record,
// values separated by '|' and trimmed; an empty value is blank. Money is
// written as a decimal ("357.86"), numbers as the host shows them ("10").
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbhost/field_type.h"
#include "file/file_system.h"
#include "query/query_checker.h"
#include "query/query_compiler.h"
#include "query/query_runner.h"
#include "query/query_service.h"
#include "query_printers.h"
#include "store/alias_registry.h"
#include "store/catalog.h"

namespace dbhost::query::testing {

// Every record of NAMES.DB inserted into MAIL.DB, its Zip as Zip5 and Zip3:
// the presort's first insert, in a form that tests of several ways share.
inline constexpr const char* kNamesIntoMail =
    R"(Query

ANSWER: :PRIV:ANSWER.DB

 NAMES.DB | Name | Zip   |
          | _n   | _z    |

 MAIL.DB | Name | Zip5 | Zip3 |
 Insert  | _n   | _z   | _z   |


EndQuery)";

struct TableText {
  std::string header;             // "Zip5:A5|Quantity:N", no blanks around '|'
  std::vector<std::string> rows;  // "12345|10"
};
void PrintTo(const TableText& t, std::ostream* os);  // the header, then a row a line

class QueryFixture {
 public:
  // Tables are written through `files`.
  explicit QueryFixture(file::FileSystem& files = file::realFileSystem());
  ~QueryFixture();

  const std::filesystem::path& work() const { return work_; }
  const std::filesystem::path& priv() const { return priv_; }
  store::Catalog& catalog() { return *catalog_; }

  // Runs a query text through a fresh service with the ways of `ways` on,
  // whatever the tables' sizes by default, so that the small tables of
  // tests take the fast ways that apply to them.
  QueryResult run(const std::string& text, WayMask ways = kAllWays, std::int64_t plainBelowBytes = 0);

  // Writes the table `name` (":WORK:MAIL.DB") anew from `header` and `rows`.
  void writeTable(const std::string& name, const std::string& header, const std::vector<std::string>& rows);
  void writeTable(const std::string& name, const Schema& schema, const std::vector<std::vector<Value>>& rows);
  // The table as text, records in their physical order. Throws when missing.
  TableText readTable(const std::string& name);
  std::vector<std::vector<Value>> readValues(const std::string& name);
  std::vector<long long> readPositions(const std::string& name);

  // Every file of WORK and PRIV (but the lock files) with its bytes.
  std::map<std::string, std::string> snapshot() const;

 private:
  std::filesystem::path root_, work_, priv_;
  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
};

// Every record of a table file in position order, each column as
// typeof:quote joined by '|', so that stored types compare as well as values.
std::vector<std::string> rawRows(const std::filesystem::path& file);

// What a run of a compiled query left: its target, by-product and answer as
// rawRows (empty where the query has none), and the counts it reported.
struct QueryTables {
  std::vector<std::string> target, byproduct, answer;
  long long answerRecords = 0, affectedRecords = 0;
  bool operator==(const QueryTables&) const = default;
};
void PrintTo(const QueryTables& t, std::ostream* os);  // each table a row a line, then the counts
QueryTables tablesAfter(const CompiledQuery& compiled, const CheckedQuery& checked, const RunResult& result);

// Every way of `ways` on, whatever the tables' sizes.
WaySwitches onSmallTables(WayMask ways = kAllWays);

// Gives `file` an index on its field K, so that the runner changes the table
// in place (it never writes a table with an index anew).
void indexFieldK(const std::filesystem::path& file);

// "Name:A20|Zip:A10" -> schema; throws on a bad header.
Schema parseHeader(const std::string& header);
// Trims each '|'-separated part: " a | b " -> "a|b".
std::string normalizeRow(const std::string& row);

}  // namespace dbhost::query::testing

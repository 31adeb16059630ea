// Runs every case of tests/query/cases: writes its tables, runs its queries
// and compares the tables afterwards. A query that must fail must leave every
// file of WORK and PRIV byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "dbhost/error.h"
#include "query_case.h"
#include "query_fixture.h"

namespace dbhost::query::testing {
namespace {

class QueryCaseTest : public ::testing::TestWithParam<std::string> {};

TEST_P(QueryCaseTest, TablesAfterTheQueriesAreAsExpected) {
  const QueryCase c = readCase(GetParam());
  QueryFixture fx;
  for (const CaseTable& t : c.tables) fx.writeTable(t.name, t.header, t.rows);
  for (size_t i = 0; i < c.queries.size(); ++i) {
    const CaseQuery& q = c.queries[i];
    SCOPED_TRACE("query " + std::to_string(i + 1));
    if (q.error.empty()) {
      EXPECT_NO_THROW(fx.run(q.text));
      continue;
    }
    const auto before = fx.snapshot();
    try {
      fx.run(q.text);
      ADD_FAILURE() << "the query ran; expected an error holding: " << q.error;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(q.error), std::string::npos) << e.what();
    }
    EXPECT_TRUE(before == fx.snapshot()) << "a failed query changed files";
  }
  for (const CaseTable& t : c.expected) {
    SCOPED_TRACE("table " + t.name);
    const TableText actual = fx.readTable(t.name);
    EXPECT_EQ(actual.header, t.header);
    EXPECT_EQ(actual.rows, t.rows);
  }
  for (const std::string& name : c.absent) {
    EXPECT_FALSE(std::filesystem::exists(fx.catalog().resolveFile(name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryCaseTest, ::testing::ValuesIn(caseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return std::filesystem::path(info.param).stem().string();
                         });

}  // namespace
}  // namespace dbhost::query::testing

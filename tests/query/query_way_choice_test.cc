// Which way makes each statement: the one its shape and its tables allow,
// with the ways switched on or off, and the reasons the run gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "query_fixture.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query::testing {
namespace {

constexpr WayMask kWithoutDirectFill = kAllWays & ~wayBit(Way::DirectFill);

std::string query(const std::string& blocks, const char* answer = ":PRIV:ANSWER.DB") {
  return std::string("Query\n\nANSWER: ") + answer + "\n\n" + blocks + "\n\nEndQuery";
}

TEST(WayChoice, EachShapeTakesItsWays) {
  using W = std::vector<Way>;
  const std::string count = query(R"( MAIL.DB | Zip5                        |
         | Check calc count all as N |
)", ":WORK:ZC.DB");
  const std::string sum = query(R"( MAIL.DB | Zip5  | W             |
         | Check | calc sum as S |
)", ":WORK:S.DB");
  const std::string insertInto = [](const char* target) {
    return query(R"( NAMES.DB | Zip |
          | _z  |

 )" + std::string(target) + R"( | Zip5 |
 Insert  | _z   |
)");
  }("MAIL.DB");
  const std::string linked = query(R"( MAIL.DB | Zip5 | Cat        |
         | _z   | changeto 1 |

 ZIPS.DB | Zip5 |
         | _z   |
)");
  const std::string none = query(R"( MAIL.DB | Zip5      | Cat        |
         | "00000" | changeto 1 |
)");
  const std::string self = query(R"( MAIL.DB | Zip5 | Cat        |
         | _z   | changeto 1 |

 MAIL.DB | Zip3 |
         | _z   |
)");
  struct Case {
    const char* name;
    std::string text;
    bool emptyTarget, indexedTarget;
    W fast;
    bool memberSet;
    W withoutDirectFill;
  };
  const Case cases[]{
      {"grouped count", count, false, false, W{Way::GroupedCount}, false, W{Way::GroupedCount}},
      {"sum", sum, false, false, W{Way::DirectFill}, false, W{Way::Plain}},
      {"insert into an empty table", insertInto, true, false, W{Way::DirectFill, Way::Copy}, false,
       W{Way::RankedScan, Way::Copy}},
      {"insert into a filled table", insertInto, false, false, W{Way::DirectFill, Way::Plain}, false,
       W{Way::RankedScan, Way::Plain}},
      {"insert into an indexed table", insertInto, true, true, W{Way::DirectFill, Way::Plain}, false,
       W{Way::RankedScan, Way::Plain}},
      // Every record changes: written anew, the answer by its fill beside.
      {"linked change", linked, false, false, W{Way::DirectFill, Way::Rewrite, Way::DirectFill}, true,
       W{Way::MemberSet, Way::Rewrite, Way::Rewrite}},
      // The match count finds no record changing: the UPDATE in place.
      {"change of no record", none, false, false, W{Way::DirectFill, Way::Plain, Way::Plain}, false,
       W{Way::Plain, Way::Plain, Way::Plain}},
      {"change of an indexed table", linked, false, true, W{Way::DirectFill, Way::MemberSet, Way::Plain}, true,
       W{Way::MemberSet, Way::MemberSet, Way::Plain}},
      // Another block reads the target: the UPDATE in place is the only way
      // (its link still by the member set, of the keys as they were).
      {"change read by itself", self, false, false, W{Way::DirectFill, Way::MemberSet, Way::Plain}, true,
       W{Way::MemberSet, Way::MemberSet, Way::Plain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run on tables of its own: an insert leaves its target filled.
    const auto run = [&c](WayMask ways, std::int64_t plainBelowBytes = 0) {
      QueryFixture fx;
      fx.writeTable(":WORK:MAIL.DB", "Zip5:A5 | Zip3:A5 | Cat:A1 | W:N",
                    c.emptyTarget ? std::vector<std::string>{} : std::vector<std::string>{"12345|123||1"});
      if (c.indexedTarget) {
        store::Database db(fx.work() / "MAIL.DB", store::Database::Mode::ReadWrite);
        db.exec(store::hostIndexSql({"Zip5"}));
      }
      fx.writeTable(":WORK:NAMES.DB", "Zip:A10", {"12345"});
      fx.writeTable(":WORK:ZIPS.DB", "Zip5:A5", {"12345"});
      return fx.run(c.text, ways, plainBelowBytes);
    };
    const QueryResult all = run(kAllWays);
    EXPECT_EQ(all.ways, c.fast);
    EXPECT_EQ(all.memberSet, c.memberSet);
    EXPECT_EQ(run(kWithoutDirectFill).ways, c.withoutDirectFill);
    // Every way off, and every way on but on these small tables: the plain
    // way throughout.
    for (const QueryResult& plain : {run(kPlainOnly), run(kAllWays, kPlainBelowBytes)}) {
      EXPECT_EQ(plain.ways, W(c.fast.size(), Way::Plain));
      EXPECT_FALSE(plain.memberSet);
    }
    // Each statement says why its way made it.
    ASSERT_FALSE(all.reasons.empty());
    for (size_t i = 0; i < all.ways.size(); ++i) {
      const std::string made = "statement " + std::to_string(i + 1) + ": " + std::string(wayName(all.ways[i])) + ": ";
      EXPECT_EQ(std::count_if(all.reasons.begin(), all.reasons.end(),
                              [&](const std::string& r) { return r.starts_with(made); }),
                1)
          << made << ::testing::PrintToString(all.reasons);
    }
  }
}

// On a table read on one thread, a change of few records is made in place
// even where they lie on most of its pages; of many, the table is written
// anew.
TEST(WayChoice, AFewRecordsOfASmallTableChangeInPlace) {
  const std::string change = query(R"( MAIL.DB | Zip5 | Cat        |
         | _z   | changeto 1 |

 ZIPS.DB | Zip5 |
         | _z   |
)");
  for (const int changing : {2, 100}) {
    SCOPED_TRACE(changing);
    QueryFixture fx;
    std::vector<std::string> rows;
    for (int i = 0; i < 200; ++i) rows.push_back(std::string(i < changing ? "11111" : "22222") + "|111|");
    fx.writeTable(":WORK:MAIL.DB", "Zip5:A5 | Zip3:A5 | Cat:A1", rows);  // on one page
    fx.writeTable(":WORK:ZIPS.DB", "Zip5:A5", {"11111"});
    const QueryResult r = fx.run(change);
    EXPECT_EQ(r.ways[1], changing == 100 ? Way::Rewrite : Way::MemberSet) << ::testing::PrintToString(r.reasons);
  }
}

// A change is written anew only where it touches half of its target's
// pages or more: below that the change in place, which writes each page it
// touches and its journal copy, writes fewer bytes. Records of some 12 KB,
// one to a page: the share of records that change is the share of pages.
TEST(WayChoice, AChangeIsWrittenAnewFromHalfOfItsPagesOn) {
  const std::string change = query(" MAIL.DB | Zip5 | Cat        |\n         | _z   | changeto 1 |\n\n ZIPS.DB | Zip5 |\n         | _z   |\n");
  std::string header = "Zip5:A5 | Cat:A1";
  std::string filler;
  for (int f = 0; f < 48; ++f) {
    header += " | F" + std::to_string(f) + ":A255";
    filler += "|" + std::string(250, 'x');
  }
  for (const int changing : {12, 24}) {  // of 40: 30% and 60% of the pages
    SCOPED_TRACE(changing);
    QueryFixture fx;
    std::vector<std::string> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(std::string(i < changing ? "11111" : "22222") + "|" + filler);
    fx.writeTable(":WORK:MAIL.DB", header, rows);
    fx.writeTable(":WORK:ZIPS.DB", "Zip5:A5", {"11111"});
    const QueryResult r = fx.run(change);
    EXPECT_EQ(r.ways[1], changing == 24 ? Way::Rewrite : Way::MemberSet) << ::testing::PrintToString(r.reasons);
  }
}

}  // namespace
}  // namespace dbhost::query::testing

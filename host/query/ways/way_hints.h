// What a statement of a fast way tells the way about itself beyond its SQL:
// where in its text and its parameters the way takes hold. Each part
// belongs to the way that reads it, whose header says what it does with it;
// ways/way_sql.h notes them as it writes the SQL, and a statement that a way
// cannot take leaves that way's part empty.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "query/query_sql_builder.h"

namespace dbhost::query {

// Of the member set (ways/member_set.h): the statement tests a change's one
// link by the hash set of its keys, bound to ?setParam (0: no such test).
struct MemberTest {
  int setParam = 0;
};

// Of the direct fill (ways/direct_fill.h): the statement is an INSERT ...
// SELECT into a staged table. Its SQL from `selectAt` on is the SELECT
// whose rows it stores, with the same parameters (0 for any other
// statement), and `insertFields` gives per column of the SELECT after the
// first (the position) the field of the staged table that it fills. With
// `rankedPositions` (the ranked scan, ways/ranked_scan.h) the rows'
// positions are the target's last position plus kPosStep times their count
// from the first row of all, which the fill counts itself.
struct FillShape {
  std::size_t selectAt = 0;
  std::vector<int> insertFields;
  bool rankedPositions = false;

  bool fills() const { return selectAt > 0; }
};

// Of the ways that read in ranges (the direct fill, the grouped count of
// ways/group_counter.h): the SELECT reads one table in position order, so
// its rows may be read in ranges of that table's positions side by side.
// `schema` is the table's attachment ("t0" and the like) and ?firstParam,
// ?firstParam+1 are the first and last position read (as written, every
// position); firstParam is 0 when the SELECT cannot be cut so.
struct RangeCut {
  int firstParam = 0;
  std::string schema;
};

struct FastWayHints {
  MemberTest member;
  FillShape fill;
  RangeCut range;
};

// A statement of a fast way: its SQL and parameters, and its hints.
struct WayStatement : SqlStatement {
  FastWayHints hints{};

  bool empty() const { return sql.empty(); }
};

}  // namespace dbhost::query

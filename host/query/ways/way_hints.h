// What a compiled statement tells the fast ways about itself beyond its SQL:
// where in its text and its parameters a way may take hold. Each part
// belongs to the way that reads it, whose header says what it does with it;
// the plain way reads none of them. The compiler notes them as it writes the
// SQL; a statement that a way cannot take leaves that way's part empty.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dbhost::query {

// Of the member set (ways/member_set.h): the statement tests a change's one
// link either by the hash set of its keys or by its IN. ?flagParam chooses
// (blank in the statement's parameters, so that the IN runs; bound to 1 the
// set is used) and ?setParam takes the set; both 0 when the statement has
// no such test.
struct MemberTest {
  int flagParam = 0;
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
// ?firstParam+1 are the first and last position read (as compiled, every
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

}  // namespace dbhost::query

// A query test case read from a .case file in tests/query/cases:
//
//   # a comment
//   @table :WORK:NAMES.DB        a table written before the first query
//   Name:A20 | Zip:A10           its header
//   Ann | 12345                  one record per line; "[10] Ann | 12345" repeats it
//   @query                       a query text: the lines up to @end as they
//   Query                        are, blank lines and leading blanks kept,
//                                the last line's end not part of the text
//   ANSWER: :WORK:ZC1.DB
//   ...
//   EndQuery
//   @end
//   @error line 6, column 62: a  the query before must fail with a message
//                                holding this text and change no file
//   @ways direct fill, copy      the way of each statement of the query before
//                                with every way on (query/ways/way.h names)
//   @ways only ranked scan: ranked scan, copy
//                                ...with the ways of a switch that CasePaths
//                                names ("only X", "all but X")
//   @link set                    with every way on, its link tested by the
//                                member set
//   @expect :WORK:ZC1.DB         a table as it must be after all queries
//   Zip5:A5 | Quantity:N
//   12345 | 10
//   @absent :WORK:CAT1.DB        a table that must not exist afterwards
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dbhost::query::testing {

struct CaseTable {
  std::string name;
  std::string header;
  std::vector<std::string> rows;  // normalized, repetitions expanded
};

struct CaseQuery {
  std::string text;
  std::string error;  // empty when the query must succeed
  // Per switch ("every way", "only ranked scan"), the ways that make the
  // statements: "direct fill, copy".
  std::map<std::string, std::string> ways;
  bool linkBySet = false;
};

struct QueryCase {
  std::string name;
  std::vector<CaseTable> tables;
  std::vector<CaseQuery> queries;
  std::vector<CaseTable> expected;
  std::vector<std::string> absent;
};

// The case files of tests/query/cases, sorted by name.
std::vector<std::string> caseFiles();

// Reads a case file. Throws dbhost::Error with the line on a malformed file.
QueryCase readCase(const std::string& path);

}  // namespace dbhost::query::testing

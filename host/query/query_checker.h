// Stage 3 of the query service: the checked query. Every table is resolved to
// its file and structure, every field to its place in that structure, every
// constant to a value of its field's type, and every example element to the
// cells that define it. What is left for the compiler is only SQL.
//
// Rules enforced here:
//   - A table without an alias is in the directory of alias WORK; field names
//     match without regard to case.
//   - A query is one of three kinds: a select (Check or calc), an insert (one
//     Insert row) or a change (changeto, all in one block).
//   - An example element used in an Insert row or in a changeto expression
//     must stand in a block that is not an Insert row; all cells that hold one
//     element have types that can be compared.
//   - A constant takes its field's type: "<3" on alpha compares with the text
//     "3", ">9" on a number compares numerically; a constant that cannot be
//     the field's type is an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "query/query_parser.h"
#include "store/catalog.h"

namespace dbhost::query {

enum class QueryKind { Select, Insert, Change };

struct CheckedTable {
  std::string name;  // as written in the text
  std::filesystem::path file;
  Schema schema;
  SourcePos pos;
};

struct CheckedCondition {
  enum class Kind { Blank, Compare };
  Kind kind = Kind::Compare;
  CompareOp op = CompareOp::Eq;
  Value value;  // of the field's type
  SourcePos pos;
};

// An expression after changeto, with its constants read and its elements
// typed. Number constants are exact: value = digits / 10^scale.
struct CheckedExpr {
  enum class Kind { Number, Value, Element, Add, Sub, Mul, Div, Neg };
  Kind kind = Kind::Number;
  std::int64_t digits = 0;  // Number
  int scale = 0;            // Number
  Value value;              // Value: a constant already of the changed field's type
  std::string element;      // Element: its key in CheckedQuery::elements
  FieldType type;           // Element: the type of the cells that define it
  SourcePos pos;
  std::unique_ptr<CheckedExpr> left, right;
};

struct CheckedCell {
  int field = -1;  // index into the block's schema
  bool check = false;
  std::optional<Calc> calc;
  std::vector<CheckedCondition> conditions;
  std::unique_ptr<CheckedExpr> changeto;  // change queries, target block only
  SourcePos pos;
};

// Where an example element stands in a block that is not an Insert row.
struct ElementUse {
  int block = -1;
  int field = -1;
};

struct CheckedElement {
  std::string name;  // as first written
  FieldType type;    // of its first cell
  std::vector<ElementUse> uses;
};

// One value of an inserted record: an element's value or a constant.
struct InsertValue {
  int field = -1;       // in the Insert table
  std::string element;  // key in `elements`, or empty for a constant
  Value constant;       // of the field's type
};

struct AnswerColumn {
  enum class Source { Field, Count, Sum };
  Source source = Source::Field;
  int block = -1;  // Field and Sum: where the value comes from
  int field = -1;
  Field out;  // name and type in the answer table
};

struct CheckedBlock {
  CheckedTable table;
  bool insert = false;
  std::vector<CheckedCell> cells;  // the cells that hold something
};

struct CheckedQuery {
  QueryKind kind = QueryKind::Select;
  std::string answerName;  // as written
  std::filesystem::path answerFile;
  std::vector<CheckedBlock> blocks;
  std::map<std::string, CheckedElement> elements;  // keyed by the upper-case name
  int target = -1;  // insert and change: the block written in place
  std::vector<InsertValue> inserts;  // insert queries
  std::vector<AnswerColumn> answer;  // select queries
  std::filesystem::path byproductFile;  // insert: :PRIV:INSERTED.DB, change: :PRIV:CHANGED.DB
  // The store of the server alias that holds every table of the query, or
  // null when they are all in folders. On a server each table's file is
  // SCHEMA/NAME.DB (store/catalog.h's QueryTable), the by-products' schema
  // the user's scratch schema there.
  store::server::ServerStore* server = nullptr;
};

// Checks `parsed` against the catalog's tables. Throws dbhost::Error "line L,
// column C: ..." naming the table, field, element or word at fault.
CheckedQuery checkQuery(const ParsedQuery& parsed, store::Catalog& catalog);

}  // namespace dbhost::query

// Stage 2 of the query service: the parsed query, the frame and the cells of
// a query text with nothing yet looked up.
//
// The frame is exact:
//   Query
//   <blank line>
//   ANSWER: <table>
//   <blank line>
//   one block per table: a heading line "<table> | <field> | ... |" and one
//   row line under it whose first cell is empty or "Insert" and whose n-th
//   cell after that belongs to the heading's n-th field (counted by bars, not
//   by column alignment); blank lines after each block
//   EndQuery
// A cell holds items joined by ", ": "Check" (directly followed by at most
// one more item), "calc count all as NAME", "calc sum as NAME", "blank",
// "changeto EXPRESSION", an example element, or a condition "[cmp] VALUE".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/query_tokens.h"

namespace dbhost::query {

enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };

// A value as written in the text; its type comes from the field it meets.
struct Constant {
  std::string text;       // digits as written, or a quoted text's content
  bool quoted = false;    // written in double quotes
  bool negative = false;  // written with a leading '-'
  SourcePos pos;
};

struct Condition {
  enum class Kind { Blank, Compare, Link };
  Kind kind = Kind::Compare;
  CompareOp op = CompareOp::Eq;  // Compare only
  Constant value;                // Compare only
  std::string element;           // Link only: the example element, with '_'
  SourcePos pos;
};

// An expression after changeto.
struct Expr {
  enum class Kind { Number, Text, Element, Add, Sub, Mul, Div, Neg };
  Kind kind = Kind::Number;
  std::string text;  // Number: digits as written; Text: content; Element: the element
  SourcePos pos;
  std::unique_ptr<Expr> left, right;  // operands; Neg has only `left`
};

struct Calc {
  enum class Kind { Count, Sum };
  Kind kind = Kind::Count;
  std::string name;  // the answer field it makes
  SourcePos pos;     // of "calc"
  SourcePos namePos;
};

struct ParsedCell {
  SourcePos pos;
  bool empty = true;
  bool check = false;
  SourcePos checkPos;
  std::optional<Calc> calc;
  std::vector<Condition> conditions;
  std::unique_ptr<Expr> changeto;
  SourcePos changetoPos;
};

struct NameRef {
  std::string name;
  SourcePos pos;
};

struct ParsedBlock {
  NameRef table;
  std::vector<NameRef> fields;
  bool insert = false;
  SourcePos rowPos;
  std::vector<ParsedCell> cells;  // one per field, in the heading's order
};

struct ParsedQuery {
  NameRef answer;
  std::vector<ParsedBlock> blocks;
};

// Parses `text`. Throws dbhost::Error "line L, column C: ..." naming what was
// expected where the text leaves the frame or a cell cannot be read, or the
// limit of query/query_limits.h that the text passes (its size before all).
ParsedQuery parseQuery(std::string_view text);

// Parses the items of one cell (exposed for tests).
ParsedCell parseCell(const Cell& cell);

}  // namespace dbhost::query

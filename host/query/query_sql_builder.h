// The pieces the SQL of a checked query is written from: the tables'
// attachments and aliases, the conditions of blocks, the links between
// them, the expressions of changeto cells and the conversions of values into
// their fields. The compiler (query/query_compiler.h) writes the plain
// statements with them; whatever else needs SQL of the same query writes it
// from the same pieces, so that both mean the same records.
//
// Every value from the query's text becomes a bound parameter of the
// statement being built; identifiers are field names from the tables'
// structures, quoted; numbers written into the SQL text itself are widths
// and scales derived here, never text of the query.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "query/query_checker.h"
#include "query/sql_dialect.h"

namespace dbhost::query {

// A statement: its SQL and the values bound to it.
struct SqlStatement {
  std::string sql;
  std::vector<Value> params;  // for ?1, ?2, ... in order
};

class SqlBuilder {
 public:
  // REQUIRES: `q` and `dialect` outlive the builder.
  explicit SqlBuilder(const CheckedQuery& q, const SqlDialect& dialect = sqliteDialect());
  virtual ~SqlBuilder() = default;

  // The table files in attachment order (t0, t1, ...): each file once.
  const std::vector<std::filesystem::path>& tables() const { return tables_; }
  // The attachment index of block `b`'s table.
  int attachment(int block) const { return attachment_[static_cast<size_t>(block)]; }

  // --- the statement being built -------------------------------------------
  void begin() { cur_ = SqlStatement{}; }
  // Returns the statement built and starts an empty one.
  SqlStatement take();
  void sql(std::string_view s) { cur_.sql += s; }
  const SqlDialect& dialect() const { return dialect_; }
  // The condition that always holds, to which conditions() append.
  std::string_view always() const { return dialect_.alwaysTrue(); }
  // Writes " WHERE <always>", for conditions() to follow.
  void whereAlways() {
    sql(" WHERE ");
    sql(always());
  }
  // Appends the placeholder of the next parameter, bound to `v`; returns its number.
  int param(const Value& v);
  // Appends the text `v` to the parameters; returns its placeholder for the
  // caller to place.
  std::string placeholder(std::string v);
  std::size_t size() const { return cur_.sql.size(); }
  const std::string& text() const { return cur_.sql; }

  // --- names ----------------------------------------------------------------
  static std::string alias(int block) { return "b" + std::to_string(block); }
  // The records of block `b`'s table ("tN.records" in SQLite).
  std::string table(int block) const;
  std::string targetTable() const { return table(q_.target); }
  const Schema& schema(int block) const { return q_.blocks[static_cast<size_t>(block)].table.schema; }
  // "bN."field"".
  std::string column(int block, int field) const;
  // The quoted position column, after `prefix` ("b0.").
  static std::string pos(std::string_view prefix = "");
  // The position column and every field of `s`, each after `prefix`.
  static std::string columnList(const Schema& s, std::string_view prefix = "");
  static std::vector<int> everyField(const Schema& s);

  // --- pieces ---------------------------------------------------------------
  // The records of the staged table `staged` (kAnswerSchema, kByproductSchema).
  std::string stagedTable(std::string_view staged) const { return dialect_.stagedTable(staged); }
  // Writes "INSERT INTO <staged>.records(_pos, <fields>) "; returns where the
  // SELECT that the caller writes next begins in the SQL.
  std::size_t insertInto(std::string_view staged, const Schema& all, const std::vector<int>& fields);
  // " FROM tX.records AS bN, ..." for `blocks`.
  void from(const std::vector<int>& blocks);
  // The conditions of the cells of `blocks` and the joins of example
  // elements among them, each starting with " AND ".
  void conditions(const std::vector<int>& blocks);
  // The blocks that are not `skip` and not an insert's target.
  std::vector<int> blocksExcept(int skip) const;
  static std::vector<ElementUse> usesIn(const CheckedElement& e, const std::vector<int>& blocks);

  // The SQL of a value of type `from` put into the field `to`.
  std::string convert(const std::string& x, const FieldType& from, const Field& to);
  // The SQL of the whole number `x` stored into the money or whole-number
  // field `to`, an error naming the field past what it holds. `exact` when
  // `x` is integer arithmetic.
  std::string whole(const std::string& x, bool exact, const Field& to);
  // "a money field (it holds at most ...)" and the like.
  static std::string holds(const FieldType& type);

  // ", <value>" per inserted field of an insert, in the order of q.inserts.
  void insertedValues();

  // --- changes --------------------------------------------------------------
  // ", <value>" per field of the target as the change leaves it: the
  // changeto expression of a changed field, else the field itself.
  void changedValues();
  // The changeto cell of the target's field, or null.
  const CheckedCell* changedCell(int field) const;
  // "f1 = <expr>, f2 = <expr>" of the target's changeto cells.
  void assignments();
  // The value of a changeto cell, in its field's stored form.
  void expression(const CheckedCell& c);
  // "CASE WHEN <match> THEN <expr> ELSE <field> END": the target's field
  // `field`, changed by its changeto cell `c` where the record matches.
  // The condition is written into `match` the first time (empty), then
  // repeated as text, whose parameters are then the same.
  void changedOrKept(int field, const CheckedCell& c, std::string& match);
  // The condition that selects the target's records that the change applies
  // to, as an expression: its own conditions, and for the other blocks a
  // match among their records.
  void matchCondition();
  // " FROM <others> WHERE 1 <their conditions>": the records whose linked
  // fields a target record is matched against.
  void keysOfLink(const std::vector<int>& others);

 protected:
  // Writes " AND <test>" of a change linked to the other blocks by one
  // element on an alpha field in each (`targetSide`, `otherSide`: their
  // columns). By default `targetSide IN (SELECT otherSide <keysOfLink>)`:
  // IN (SELECT ...) is evaluated once into a lookup, and a blank never is
  // IN.
  virtual void textLink(const std::string& targetSide, const std::string& otherSide, const std::vector<int>& others);

 private:
  // A numeric SQL expression whose value is sql / 10^scale.
  struct Scaled {
    std::string sql;
    int scale = 0;
    bool integer = true;  // the SQL yields exact integers (no division, no real column)
  };
  Scaled scaled(const CheckedExpr& e);
  static void rescale(Scaled& s, int scale);
  std::string element(const CheckedExpr& e);
  const FieldType& fieldType(const ElementUse& u) const;

  const CheckedQuery& q_;
  const SqlDialect& dialect_;
  std::vector<std::filesystem::path> tables_;
  std::vector<int> attachment_;  // per block: index into tables_
  SqlStatement cur_;
};

}  // namespace dbhost::query

/*
 * Turns a checked query into the SQL statements that carry it out, together with the schemas,
 * files and indexes the runner needs. One method handles each kind of query, and all of them write
 * through a single shared builder. A statement starts with begin(), is written piece by piece, and
 * moves into the result with finish(). The order of statements matters, because later ones read
 * what earlier ones staged.
 */
#include "query/query_compiler.h"

#include <string>
#include <utility>

#include "store/table_format.h"

namespace dbhost::query {

namespace {

// Serves one query: run() moves the result out, so a second call would start from an emptied one.
class Compiler {
 public:
  Compiler(const CheckedQuery& q, const SqlDialect& dialect) : q_(q), b_(q, dialect) {}

  CompiledQuery run() {
    out_.kind = q_.kind;
    out_.answerFile = q_.answerFile;
    out_.tables = b_.tables();
    switch (q_.kind) {
      case QueryKind::Select: select(); break;
      case QueryKind::Insert: insert(); break;
      case QueryKind::Change: change(); break;
    }
    return std::move(out_);
  }

 private:
  void finish() { out_.statements.push_back(b_.take()); }

  void select() {
    for (const AnswerColumn& c : q_.answer) out_.answerSchema.push_back(c.out);
    // A select has no target block, so -1 leaves none out.
    const std::vector<int> blocks = b_.blocksExcept(-1);
    std::string groups, order;
    for (const AnswerColumn& c : q_.answer) {
      // Only plain fields become group and sort keys; counts and sums are computed per group.
      // Without any plain field no GROUP BY is written, and SQL then gives one row even when no
      // record matches.
      if (c.source != AnswerColumn::Source::Field) continue;
      const std::string column = b_.column(c.block, c.field);
      groups += (groups.empty() ? "" : ", ") + column;
      order += (order.empty() ? "" : ", ") + b_.dialect().ascendingBlanksFirst(column);
    }
    b_.begin();
    b_.insertInto(kAnswerSchema, out_.answerSchema, SqlBuilder::everyField(out_.answerSchema));
    // The position comes first, then the answer's columns in the same order as answerSchema, which
    // the INSERT's column list relies on.
    b_.sql("SELECT " + b_.dialect().rowNumber(order) + " * ");
    b_.param(store::kPosStep);
    for (const AnswerColumn& c : q_.answer) {
      b_.sql(", ");
      switch (c.source) {
        case AnswerColumn::Source::Field: b_.sql(b_.column(c.block, c.field)); break;
        case AnswerColumn::Source::Count: b_.sql("count(*)"); break;
        case AnswerColumn::Source::Sum: sum(c); break;
      }
    }
    b_.from(blocks);
    b_.whereAlways();
    b_.conditions(blocks);
    // Grouping by the checked fields makes the answer distinct over them.
    if (!groups.empty()) b_.sql(" GROUP BY " + groups);
    finish();
  }

  // A sum over no records, or over blanks only, is 0.
  void sum(const AnswerColumn& c) {
    if (c.out.type.kind == TypeKind::Number) {
      b_.sql(b_.dialect().realSum(b_.column(c.block, c.field)));
      return;
    }
    // The message names the field and goes to both range checks below.
    const std::string message =
        b_.placeholder("the sum of field " + c.out.name + " is too large for " + SqlBuilder::holds(c.out.type));
    std::string sum = b_.dialect().wholeSum(b_.column(c.block, c.field), message);
    // Money holds less than a 64-bit integer, so a sum that fits the integer is checked again.
    // Blank passes through both checks and only then becomes 0.
    if (c.out.type.kind == TypeKind::Money) sum = b_.dialect().withinMoney(sum, message);
    b_.sql("coalesce(" + sum + ", 0)");
  }

  void insert() {
    const Schema& target = b_.schema(q_.target);
    // The target is a block number, while `tables` lists each file once, so the block has to be
    // mapped to its attachment.
    out_.targetTable = b_.attachment(q_.target);
    out_.answerSchema = target;
    out_.byproductFile = q_.byproductFile;
    out_.byproductSchema = target;
    const std::vector<int> sources = b_.blocksExcept(q_.target);
    std::string order;
    // With sources 1 and 2, records sort by the position in 1, then by the position in 2.
    for (int s : sources) order += (order.empty() ? "" : ", ") + SqlBuilder::pos(SqlBuilder::alias(s) + ".");
    std::vector<int> filled;
    for (const InsertValue& v : q_.inserts) filled.push_back(v.field);

    // The new records, numbered after the table's last in the sources' order.
    b_.begin();
    b_.insertInto(kByproductSchema, target, filled);
    // An empty table has no maximum, so coalesce starts from 0. If the last record stands at 5
    // steps, the new ones get 6, 7 and so on.
    b_.sql("SELECT (SELECT coalesce(max(" + SqlBuilder::pos() + "), 0) FROM " + b_.targetTable() + ") + ");
    b_.sql(b_.dialect().rowNumber(order) + " * ");
    b_.param(store::kPosStep);
    b_.insertedValues();
    b_.from(sources);
    b_.whereAlways();
    b_.conditions(sources);
    finish();

    // The same columns in the same order: SQLite copies the records whole.
    b_.begin();
    b_.sql("INSERT INTO " + b_.targetTable() + " SELECT * FROM " + b_.stagedTable(kByproductSchema));
    // Taken before finish() appends, so the size is the index of the statement being written: 1
    // here.
    out_.countStatement = static_cast<int>(out_.statements.size());
    finish();
    // The answer holds the inserted records: the runner copies INSERTED.DB.
    out_.answerIsByproduct = true;
  }

  void change() {
    const int t = q_.target;
    const Schema& target = b_.schema(t);
    out_.targetTable = b_.attachment(t);
    out_.answerSchema = target;
    out_.byproductFile = q_.byproductFile;
    out_.byproductSchema = target;

    // CHANGED.DB: the matching records as they are before the change.
    b_.begin();
    b_.insertInto(kByproductSchema, target, SqlBuilder::everyField(target));
    b_.sql("SELECT " + SqlBuilder::columnList(target, SqlBuilder::alias(t) + ".") + " FROM " + b_.targetTable() +
           " AS " + SqlBuilder::alias(t) + " WHERE ");
    // The copy and the UPDATE use the same condition, and the copy comes first, so both see the
    // same unchanged records.
    b_.matchCondition();
    finish();

    b_.begin();
    b_.sql("UPDATE " + b_.targetTable() + " AS " + SqlBuilder::alias(t) + " SET ");
    b_.assignments();
    b_.sql(" WHERE ");
    b_.matchCondition();
    out_.countStatement = static_cast<int>(out_.statements.size());
    finish();

    // The answer: the changed records as they are after the change, made
    // from their copies before it by the same assignments.
    b_.begin();
    b_.insertInto(kAnswerSchema, target, SqlBuilder::everyField(target));
    b_.sql("SELECT " + SqlBuilder::pos(SqlBuilder::alias(t) + "."));
    b_.changedValues();
    // The staged copy takes the target's alias, so the assignments read old values. Reading the
    // updated table would apply them twice: 10 raised by 1 would show as 12, not 11.
    b_.sql(" FROM " + b_.stagedTable(kByproductSchema) + " AS " + SqlBuilder::alias(t));
    finish();
  }

  // Held by reference, so the query must outlive the compiler.
  const CheckedQuery& q_;
  SqlBuilder b_;
  CompiledQuery out_;
};

}  // namespace

CompiledQuery compileQuery(const CheckedQuery& q, const SqlDialect& dialect) { return Compiler(q, dialect).run(); }

}  // namespace dbhost::query

#include "query/ways/way_sql.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "query/query_functions.h"
#include "query/ways/member_set.h"
#include "query/ways/ranked_scan.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

using store::quoteIdentifier;

// The query's pieces, with a change's one link of text tested by the
// member set where asked, and the hints of the statement being built.
class WayBuilder : public SqlBuilder {
 public:
  WayBuilder(const CheckedQuery& q, bool linkBySet) : SqlBuilder(q), linkBySet_(linkBySet) {}

  FastWayHints hints;

  WayStatement takeWay() {
    WayStatement s;
    static_cast<SqlStatement&>(s) = take();
    s.hints = std::exchange(hints, FastWayHints{});
    return s;
  }
  // insertInto(), its SELECT's place and fields noted for the direct fill.
  void fillInto(std::string_view staged, const Schema& all, const std::vector<int>& fields) {
    hints.fill.selectAt = insertInto(staged, all, fields);
    hints.fill.insertFields = fields;
  }
  // "<block>._pos BETWEEN ?a AND ?b", every position as written: the runner
  // may bind a range of the block's table instead.
  void positionRange(int block) {
    sql(pos(alias(block) + ".") + " BETWEEN ");
    hints.range.firstParam = param(std::numeric_limits<std::int64_t>::min());
    sql(" AND ");
    param(std::numeric_limits<std::int64_t>::max());
    hints.range.schema = "t" + std::to_string(attachment(block));
  }
  // The link's other side and blocks, once matchCondition() has met a link
  // of text; empty else.
  const std::string& linkKeys() const { return otherSide_; }
  const std::vector<int>& linkBlocks() const { return others_; }

 protected:
  void textLink(const std::string& targetSide, const std::string& otherSide, const std::vector<int>& others) override {
    otherSide_ = otherSide;
    others_ = others;
    if (!linkBySet_) {
      SqlBuilder::textLink(targetSide, otherSide, others);
      return;
    }
    sql(" AND " + std::string(kMemberFunction) + "(");
    hints.member.setParam = param(Value{});
    sql(", " + targetSide + ")");
  }

 private:
  bool linkBySet_;
  std::string otherSide_;
  std::vector<int> others_;
};

class WayCompiler {
 public:
  WayCompiler(const CheckedQuery& q, const CompiledQuery& compiled, bool linkBySet)
      : q_(q), c_(compiled), b_(q, linkBySet) {}

  WaySql run() {
    switch (q_.kind) {
      case QueryKind::Select: select(); break;
      case QueryKind::Insert: insert(); break;
      case QueryKind::Change: change(); break;
    }
    return std::move(out_);
  }

 private:
  std::string staged(std::string_view schema) const {
    return std::string(schema) + "." + quoteIdentifier(store::kRecordsTable);
  }
  static std::string aliasPos(int block) { return SqlBuilder::pos(SqlBuilder::alias(block) + "."); }

  // --- select ----------------------------------------------------------------
  void select() {
    // The statement as compiled, with its fill shape.
    out_.statements.push_back(asFilled(0, kAnswerSchema, c_.answerSchema, SqlBuilder::everyField(c_.answerSchema)));
    groupCount();
  }

  // The scan and the answer row of a select of groups and counts; nothing
  // when an answer column is a sum or there are no groups.
  void groupCount() {
    std::vector<int> columns;
    std::string fields;
    int scanned = 0;
    bool counted = false;
    for (const AnswerColumn& a : q_.answer) {
      if (a.source == AnswerColumn::Source::Sum) return;
      if (a.source == AnswerColumn::Source::Count) {
        columns.push_back(-1);
        counted = true;
        continue;
      }
      fields += (scanned ? ", " : "") + b_.column(a.block, a.field);
      columns.push_back(scanned++);
    }
    if (!counted || !scanned) return;
    const std::vector<int> blocks = b_.blocksExcept(-1);
    b_.begin();
    b_.sql("SELECT " + fields);
    b_.from(blocks);
    b_.sql(" WHERE 1");
    // A scan of one table may be read in stretches of its positions.
    if (blocks.size() == 1) {
      b_.sql(" AND ");
      b_.positionRange(blocks[0]);
    }
    b_.conditions(blocks);
    out_.groupScan = b_.takeWay();
    out_.groupColumns = std::move(columns);
    out_.groupRow = "INSERT INTO " + staged(kAnswerSchema) + "(" + SqlBuilder::columnList(c_.answerSchema) + ") VALUES (?1";
    for (size_t i = 0; i < c_.answerSchema.size(); ++i) out_.groupRow += ", ?" + std::to_string(i + 2);
    out_.groupRow += ")";
  }

  // --- insert ----------------------------------------------------------------
  void insert() {
    const std::vector<int> sources = b_.blocksExcept(q_.target);
    std::vector<int> filled;
    for (const InsertValue& v : q_.inserts) filled.push_back(v.field);
    out_.statements.push_back(asFilled(0, kByproductSchema, c_.byproductSchema, filled));
    out_.statements.push_back(plain(1));
    if (sources.size() == 1) rankedScan(sources.front(), filled);
  }

  // The new records numbered after the target's last position by a rank
  // over the source's scan in position order (NOT INDEXED keeps the planner
  // to that scan, so that no sorter stands between the rows and the rank).
  void rankedScan(int source, const std::vector<int>& filled) {
    b_.begin();
    b_.fillInto(kByproductSchema, c_.byproductSchema, filled);
    b_.sql("SELECT (SELECT coalesce(max(" + SqlBuilder::pos() + "), 0) FROM " + b_.targetTable() + ") + ");
    b_.sql(std::string(kRankFunction) + "(" + aliasPos(source) + ") * ");
    b_.param(store::kPosStep);
    b_.insertedValues();
    b_.from({source});
    b_.sql(" NOT INDEXED WHERE 1 AND ");
    b_.positionRange(source);
    b_.hints.fill.rankedPositions = true;
    b_.conditions({source});
    b_.sql(" ORDER BY " + aliasPos(source));
    out_.rankedScan = b_.takeWay();
  }

  // Statement `i` as compiled, which begins with insertInto(staged, all,
  // fields), with its fill shape.
  WayStatement asFilled(size_t i, std::string_view schema, const Schema& all, const std::vector<int>& fields) const {
    WayStatement s = plain(i);
    SqlBuilder into(q_);
    s.hints.fill.selectAt = into.insertInto(schema, all, fields);
    s.hints.fill.insertFields = fields;
    return s;
  }

  WayStatement plain(size_t i) const {
    WayStatement s;
    static_cast<SqlStatement&>(s) = c_.statements[i];
    return s;
  }

  // --- change ----------------------------------------------------------------
  void change() {
    const int t = q_.target;
    const Schema& target = b_.schema(t);
    const std::string self = b_.targetTable() + " AS " + SqlBuilder::alias(t);

    // CHANGED.DB, read in ranges of the target's positions.
    b_.begin();
    b_.fillInto(kByproductSchema, target, SqlBuilder::everyField(target));
    b_.sql("SELECT " + SqlBuilder::columnList(target, SqlBuilder::alias(t) + ".") + " FROM " + self);
    rangedMatch();
    out_.statements.push_back(b_.takeWay());

    b_.begin();
    b_.sql("UPDATE " + self + " SET ");
    b_.assignments();
    b_.sql(" WHERE ");
    b_.matchCondition();
    out_.statements.push_back(b_.takeWay());

    // The answer from CHANGED.DB, as compiled, with its fill shape.
    out_.statements.push_back(asFilled(2, kAnswerSchema, target, SqlBuilder::everyField(target)));

    memberKeys();
    // The change written anew only when no other block reads the target,
    // so that every block sees the table as it was before.
    for (int b : b_.blocksExcept(t)) {
      if (b_.attachment(b) == c_.targetTable) return;
    }
    rewrite();
    matchCounts();
    // The answer from the target itself, the same records, when CHANGED.DB
    // is made beside the answer rather than before it.
    b_.begin();
    b_.fillInto(kAnswerSchema, target, SqlBuilder::everyField(target));
    b_.sql("SELECT " + aliasPos(t));
    b_.changedValues();
    b_.sql(" FROM " + self);
    rangedMatch();
    out_.answerFromTarget = b_.takeWay();
  }

  // " WHERE <range> AND <match>".
  void rangedMatch() {
    b_.sql(" WHERE ");
    b_.positionRange(q_.target);
    b_.sql(" AND ");
    b_.matchCondition();
  }

  void memberKeys() {
    if (b_.linkKeys().empty()) return;
    SqlBuilder keys(q_);
    keys.sql("SELECT " + b_.linkKeys());
    keys.keysOfLink(b_.linkBlocks());
    out_.memberKeys = keys.take();
  }

  // Every record of the target in its order, the matching ones changed. The
  // condition is written once; each changed field's CASE repeats its SQL,
  // whose parameters are then the same.
  void rewrite() {
    const int t = q_.target;
    const Schema& target = b_.schema(t);
    b_.begin();
    b_.fillInto(kRewriteSchema, target, SqlBuilder::everyField(target));
    b_.sql("SELECT " + aliasPos(t));
    std::string match;
    for (size_t f = 0; f < target.size(); ++f) {
      b_.sql(", ");
      const CheckedCell* cell = b_.changedCell(static_cast<int>(f));
      if (!cell) {
        b_.sql(b_.column(t, static_cast<int>(f)));
        continue;
      }
      b_.changedOrKept(static_cast<int>(f), *cell, match);
    }
    b_.sql(" FROM " + b_.targetTable() + " AS " + SqlBuilder::alias(t) + " WHERE ");
    b_.positionRange(t);
    b_.sql(" ORDER BY " + aliasPos(t));
    out_.rewrite = b_.takeWay();
  }

  void matchCounts() {
    const int t = q_.target;
    // The records of kMatchSampleWindows stretches of the table, each from
    // the first record at or after a position, as many as a limit: seeks on
    // the position, so that a sample reads only its own pages. Window 1 from
    // the smallest position without a limit (the others with limit 0)
    // counts every record.
    b_.begin();
    b_.sql("SELECT count(*), total(CASE WHEN ");
    b_.matchCondition();
    b_.sql(" THEN 1 ELSE 0 END) FROM (");
    for (int w = 0; w < kMatchSampleWindows; ++w) {
      b_.sql(w ? " UNION ALL " : "");
      b_.sql("SELECT * FROM (SELECT * FROM " + b_.targetTable() + " WHERE " + SqlBuilder::pos() + " >= ");
      b_.param(w ? std::int64_t{0} : std::numeric_limits<std::int64_t>::min());
      b_.sql(" ORDER BY " + SqlBuilder::pos() + " LIMIT ");
      b_.param(std::int64_t{w ? 0 : -1});
      b_.sql(")");
    }
    b_.sql(") AS " + SqlBuilder::alias(t));
    out_.matchCount = b_.takeWay();

    // The same count over the whole table in one plain scan: the windows'
    // union passes every field of every record through, several times
    // slower when it reads them all.
    b_.begin();
    b_.sql("SELECT count(*), total(CASE WHEN ");
    b_.matchCondition();
    b_.sql(" THEN 1 ELSE 0 END) FROM " + b_.targetTable() + " AS " + SqlBuilder::alias(t));
    out_.matchCountWhole = b_.takeWay();
  }

  const CheckedQuery& q_;
  const CompiledQuery& c_;
  WayBuilder b_;
  WaySql out_;
};

}  // namespace

WaySql compileWays(const CheckedQuery& q, const CompiledQuery& compiled, bool linkBySet) {
  return WayCompiler(q, compiled, linkBySet).run();
}

}  // namespace dbhost::query

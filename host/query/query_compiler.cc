#include "query/query_compiler.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include "dbhost/error.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

using store::quoteIdentifier;

std::string powerOfTen(int n, bool real) {
  std::string s = "1" + std::string(static_cast<size_t>(n), '0');
  return real ? s + ".0" : s;
}

// A numeric SQL expression whose value is sql / 10^scale.
struct Scaled {
  std::string sql;
  int scale = 0;
  bool integer = true;  // the SQL yields exact integers (no division, no real column)
};

// Maximum scale kept exact; beyond it the value is taken as a real number.
constexpr int kMaxScale = 12;

class Compiler {
 public:
  explicit Compiler(const CheckedQuery& q) : q_(q) {}

  CompiledQuery run() {
    out_.kind = q_.kind;
    out_.answerFile = q_.answerFile;
    for (const CheckedBlock& b : q_.blocks) {
      auto it = std::find(out_.tables.begin(), out_.tables.end(), b.table.file);
      attachment_.push_back(static_cast<int>(it - out_.tables.begin()));
      if (it == out_.tables.end()) out_.tables.push_back(b.table.file);
    }
    switch (q_.kind) {
      case QueryKind::Select: select(); break;
      case QueryKind::Insert: insert(); break;
      case QueryKind::Change: change(); break;
    }
    return std::move(out_);
  }

 private:
  // --- building one statement ------------------------------------------------
  void begin() { cur_ = Building{}; }
  // The statement built.
  SqlStatement take() {
    SqlStatement s = std::move(cur_.s);
    cur_ = Building{};
    return s;
  }
  void finish() { out_.statements.push_back(take()); }
  void sql(std::string_view s) { cur_.s.sql += s; }
  // Appends ?N bound to `v`; returns N.
  int param(const Value& v) {
    cur_.s.params.push_back(v);
    cur_.s.sql += "?" + std::to_string(cur_.s.params.size());
    return static_cast<int>(cur_.s.params.size());
  }

  static std::string alias(int block) { return "b" + std::to_string(block); }
  std::string table(int block) const {
    return "t" + std::to_string(attachment_[static_cast<size_t>(block)]) + "." + quoteIdentifier(store::kRecordsTable);
  }
  std::string targetTable() const { return table(q_.target); }
  const Schema& schema(int block) const { return q_.blocks[static_cast<size_t>(block)].table.schema; }
  std::string column(int block, int field) const {
    return alias(block) + "." + quoteIdentifier(schema(block)[static_cast<size_t>(field)].name);
  }
  static std::string pos(std::string_view prefix = "") {
    return std::string(prefix) + quoteIdentifier(store::kPosColumn);
  }
  // Starts "INSERT INTO <staged>.records(_pos, <fields>) " and notes for the
  // runner where the SELECT that follows begins and which field of the
  // staged table each of its columns after the position fills.
  void insertInto(std::string_view staged, const Schema& all, const std::vector<int>& fields) {
    std::string columns = pos();
    for (int f : fields) columns += ", " + quoteIdentifier(all[static_cast<size_t>(f)].name);
    sql("INSERT INTO " + std::string(staged) + "." + quoteIdentifier(store::kRecordsTable) + "(" + columns + ") ");
    cur_.s.hints.fill.selectAt = cur_.s.sql.size();
    cur_.s.hints.fill.insertFields = fields;
  }
  // "<block>._pos BETWEEN ?a AND ?b", every position as compiled: the
  // runner may bind a range of the block's table instead.
  void positionRange(int block) {
    sql(pos(alias(block) + ".") + " BETWEEN ");
    cur_.s.hints.range.firstParam = param(std::numeric_limits<std::int64_t>::min());
    sql(" AND ");
    param(std::numeric_limits<std::int64_t>::max());
    cur_.s.hints.range.schema = "t" + std::to_string(attachment_[static_cast<size_t>(block)]);
  }
  static std::vector<int> everyField(const Schema& s) {
    std::vector<int> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<int>(i);
    return out;
  }
  static std::string columnList(const Schema& s, std::string_view prefix = "") {
    std::string out = pos(prefix);
    for (const Field& f : s) out += ", " + std::string(prefix) + quoteIdentifier(f.name);
    return out;
  }

  // " FROM tX.records AS bN, ..." for `blocks`.
  void from(const std::vector<int>& blocks) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      sql(i == 0 ? " FROM " : ", ");
      sql(table(blocks[i]) + " AS " + alias(blocks[i]));
    }
  }

  // The conditions of the cells of `blocks` and the joins of example elements
  // among them, each starting with " AND ".
  void conditions(const std::vector<int>& blocks) {
    for (int b : blocks) {
      for (const CheckedCell& c : q_.blocks[static_cast<size_t>(b)].cells) {
        for (const CheckedCondition& cond : c.conditions) {
          sql(" AND " + column(b, c.field));
          if (cond.kind == CheckedCondition::Kind::Blank) {
            sql(" IS NULL");
            continue;
          }
          static constexpr std::string_view ops[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
          sql(ops[static_cast<int>(cond.op)]);
          param(cond.value);
        }
      }
    }
    for (const auto& [key, e] : q_.elements) {
      const std::vector<ElementUse> uses = usesIn(e, blocks);
      // '=' never matches a blank: an element never links blank values.
      for (size_t i = 1; i < uses.size(); ++i) {
        sql(" AND " + column(uses[i - 1].block, uses[i - 1].field) + " = " + column(uses[i].block, uses[i].field));
      }
    }
  }

  static std::vector<ElementUse> usesIn(const CheckedElement& e, const std::vector<int>& blocks) {
    std::vector<ElementUse> out;
    for (const ElementUse& u : e.uses) {
      if (std::find(blocks.begin(), blocks.end(), u.block) != blocks.end()) out.push_back(u);
    }
    return out;
  }

  std::vector<int> blocksExcept(int skip) const {
    std::vector<int> out;
    for (size_t b = 0; b < q_.blocks.size(); ++b) {
      if (static_cast<int>(b) != skip && !q_.blocks[b].insert) out.push_back(static_cast<int>(b));
    }
    return out;
  }

  // The SQL of a value of type `from` put into the field `to`.
  std::string convert(const std::string& x, const FieldType& from, const Field& to) {
    if (from == to.type) return x;
    switch (to.type.kind) {
      case TypeKind::Alpha:
        if (from.kind == TypeKind::Alpha && from.width <= to.type.width) return x;
        // substr counts characters of a text, so a value is cut between characters.
        return "substr(" + x + ", 1, " + std::to_string(to.type.width) + ")";
      case TypeKind::Money:
        if (from.kind == TypeKind::Integer) return whole("(" + x + " * 10000)", true, to);
        return whole("round(" + x + " * 10000)", false, to);
      case TypeKind::Number:
        if (from.kind == TypeKind::Money) return "(" + x + " / 10000.0)";
        return "CAST(" + x + " AS REAL)";
      case TypeKind::Integer:
        if (from.kind == TypeKind::Money) return whole("round(" + x + " / 10000.0)", false, to);
        return whole("round(" + x + ")", false, to);
      default: return x;
    }
  }

  // Appends the text `v` to the statement's parameters; returns its "?N".
  std::string placeholder(std::string v) {
    cur_.s.params.emplace_back(std::in_place_type<std::string>, std::move(v));
    return "?" + std::to_string(cur_.s.params.size());
  }

  // The SQL of the whole number `x` stored into the money or whole-number
  // field `to`: an error naming the field when it is past what the field
  // holds. `exact` when `x` is integer arithmetic, which SQLite turns into a
  // real number only when it overflows.
  std::string whole(const std::string& x, bool exact, const Field& to) {
    return std::string(kWholeFunction) + "(" + x + ", " + (exact ? "1" : "0") + ", " +
           placeholder("a value for field " + to.name + " is too large for " + holds(to.type)) + ")";
  }

  static std::string holds(const FieldType& type) {
    return type.kind == TypeKind::Money ? "a money field (it holds at most 922337203685477.5807)"
                                        : "a field of whole numbers (it holds at most 9223372036854775807)";
  }

  // --- select ------------------------------------------------------------------
  void select() {
    for (const AnswerColumn& c : q_.answer) out_.answerSchema.push_back(c.out);
    const std::vector<int> blocks = blocksExcept(-1);
    std::string groups;
    bool aggregate = false;
    for (const AnswerColumn& c : q_.answer) {
      if (c.source == AnswerColumn::Source::Field) {
        groups += (groups.empty() ? "" : ", ") + column(c.block, c.field);
      } else {
        aggregate = true;
      }
    }
    begin();
    insertInto(kAnswerSchema, out_.answerSchema, everyField(out_.answerSchema));
    sql("SELECT row_number() OVER (" + (groups.empty() ? "" : "ORDER BY " + groups) + ") * ");
    param(store::kPosStep);
    for (const AnswerColumn& c : q_.answer) {
      sql(", ");
      switch (c.source) {
        case AnswerColumn::Source::Field: sql(column(c.block, c.field)); break;
        case AnswerColumn::Source::Count: sql("count(*)"); break;
        case AnswerColumn::Source::Sum:
          // A sum over no records, or over blanks only, is 0.
          if (c.out.type.kind == TypeKind::Number) {
            sql("total(" + column(c.block, c.field) + ")");
          } else {
            sql("coalesce(" + std::string(kWholeSumFunction) + "(" + column(c.block, c.field) + ", " +
                placeholder("the sum of field " + c.out.name + " is too large for " + holds(c.out.type)) +
                "), 0)");
          }
          break;
      }
    }
    from(blocks);
    sql(" WHERE 1");
    conditions(blocks);
    // Grouping by the checked fields makes the answer distinct over them.
    if (!groups.empty()) sql(" GROUP BY " + groups);
    finish();
    if (aggregate && !groups.empty()) groupCount(blocks);
  }

  // The scan and the answer row of a select of groups and counts; nothing
  // when an answer column is a sum.
  void groupCount(const std::vector<int>& blocks) {
    std::vector<int> columns;
    std::string fields;
    int scanned = 0;
    for (const AnswerColumn& c : q_.answer) {
      if (c.source == AnswerColumn::Source::Sum) return;
      if (c.source == AnswerColumn::Source::Count) {
        columns.push_back(-1);
        continue;
      }
      fields += (scanned ? ", " : "") + column(c.block, c.field);
      columns.push_back(scanned++);
    }
    begin();
    sql("SELECT " + fields);
    from(blocks);
    sql(" WHERE 1");
    // A scan of one table may be read in stretches of its positions.
    if (blocks.size() == 1) {
      sql(" AND ");
      positionRange(blocks[0]);
    }
    conditions(blocks);
    out_.ways.groupScan = take();
    out_.ways.groupColumns = std::move(columns);
    out_.ways.groupRow = "INSERT INTO " + std::string(kAnswerSchema) + "." + quoteIdentifier(store::kRecordsTable) + "(" +
                    columnList(out_.answerSchema) + ") VALUES (?1";
    for (size_t i = 0; i < out_.answerSchema.size(); ++i) out_.ways.groupRow += ", ?" + std::to_string(i + 2);
    out_.ways.groupRow += ")";
  }

  // --- insert ------------------------------------------------------------------
  void insert() {
    const Schema& target = schema(q_.target);
    out_.targetTable = attachment_[static_cast<size_t>(q_.target)];
    out_.answerSchema = target;
    out_.byproductFile = q_.byproductFile;
    out_.byproductSchema = target;
    const std::vector<int> sources = blocksExcept(q_.target);
    std::string order;
    for (int b : sources) order += (order.empty() ? "" : ", ") + pos(alias(b) + ".");
    std::vector<int> filled;
    for (const InsertValue& v : q_.inserts) filled.push_back(v.field);
    const std::string byproduct = std::string(kByproductSchema) + "." + quoteIdentifier(store::kRecordsTable);

    // The new records, numbered after the table's last in the sources' order.
    // With one source that order is its scan by position (NOT INDEXED keeps
    // the planner to that scan, so no sorter stands between the rows and the
    // rank function) for the ranked scan; the window form is the meaning.
    const auto newRecords = [&](bool ranked) {
      begin();
      insertInto(kByproductSchema, target, filled);
      sql("SELECT (SELECT coalesce(max(" + pos() + "), 0) FROM " + targetTable() + ") + ");
      if (ranked) {
        sql(std::string(kRankFunction) + "(" + pos(alias(sources.front()) + ".") + ") * ");
      } else {
        sql("row_number() OVER (" + (order.empty() ? "" : "ORDER BY " + order) + ") * ");
      }
      param(store::kPosStep);
      for (const InsertValue& v : q_.inserts) {
        sql(", ");
        const Field& f = target[static_cast<size_t>(v.field)];
        if (v.element.empty()) {
          param(v.constant);
          continue;
        }
        const CheckedElement& e = q_.elements.at(v.element);
        const ElementUse& u = e.uses.front();
        sql(convert(column(u.block, u.field), schema(u.block)[static_cast<size_t>(u.field)].type, f));
      }
      from(sources);
      if (ranked) sql(" NOT INDEXED");
      sql(" WHERE 1");
      if (ranked) {
        sql(" AND ");
        positionRange(sources.front());
        cur_.s.hints.fill.rankedPositions = true;
      }
      conditions(sources);
      if (ranked) sql(" ORDER BY " + order);
    };
    newRecords(false);
    finish();
    if (sources.size() == 1) {
      newRecords(true);
      out_.ways.rankedScan = take();
    }

    // The same columns in the same order: SQLite copies the records whole.
    begin();
    sql("INSERT INTO " + targetTable() + " SELECT * FROM " + byproduct);
    out_.countStatement = static_cast<int>(out_.statements.size());
    finish();
    // The answer holds the inserted records: the runner copies INSERTED.DB.
    out_.answerIsByproduct = true;
  }

  // --- change ------------------------------------------------------------------
  void change() {
    const int t = q_.target;
    const Schema& target = schema(t);
    out_.targetTable = attachment_[static_cast<size_t>(t)];
    out_.answerSchema = target;
    out_.byproductFile = q_.byproductFile;
    out_.byproductSchema = target;
    const std::string byproduct = std::string(kByproductSchema) + "." + quoteIdentifier(store::kRecordsTable);

    // CHANGED.DB: the matching records as they are before the change.
    begin();
    insertInto(kByproductSchema, target, everyField(target));
    sql("SELECT " + columnList(target, alias(t) + ".") + " FROM " + targetTable() + " AS " + alias(t));
    matching(/*ranged=*/true);
    finish();

    begin();
    sql("UPDATE " + targetTable() + " AS " + alias(t) + " SET ");
    assignments();
    matching();
    out_.countStatement = static_cast<int>(out_.statements.size());
    finish();

    // The same change written anew into a staged table: only when no other
    // block reads the target, so that every block sees the table as it was
    // before.
    bool targetReadElsewhere = false;
    for (int b : blocksExcept(t)) targetReadElsewhere |= attachment_[static_cast<size_t>(b)] == out_.targetTable;
    if (!targetReadElsewhere) {
      // Every record of the target in its order, the matching ones changed.
      // The condition is written once; each changed field's CASE repeats
      // its SQL, whose parameters are then the same.
      begin();
      insertInto(kRewriteSchema, target, everyField(target));
      sql("SELECT " + pos(alias(t) + "."));
      std::string match;
      for (size_t f = 0; f < target.size(); ++f) {
        sql(", ");
        const CheckedCell* c = changedCell(static_cast<int>(f));
        if (!c) {
          sql(column(t, static_cast<int>(f)));
          continue;
        }
        sql("CASE WHEN ");
        if (match.empty()) {
          const size_t at = cur_.s.sql.size();
          matchCondition();
          match = cur_.s.sql.substr(at);
        } else {
          sql(match);
        }
        sql(" THEN ");
        expression(*c);
        sql(" ELSE " + column(t, static_cast<int>(f)) + " END");
      }
      sql(" FROM " + targetTable() + " AS " + alias(t) + " WHERE ");
      positionRange(t);
      sql(" ORDER BY " + pos(alias(t) + "."));
      out_.ways.rewrite = take();

      // The records of kMatchSampleWindows stretches of the table, each from
      // the first record at or after a position, as many as a limit: seeks
      // on the position, so that a sample reads only its own pages. Window 1
      // from the smallest position without a limit (the others with limit
      // 0) counts every record.
      begin();
      sql("SELECT count(*), total(CASE WHEN ");
      matchCondition();
      sql(" THEN 1 ELSE 0 END) FROM (");
      for (int w = 0; w < kMatchSampleWindows; ++w) {
        sql(w ? " UNION ALL " : "");
        sql("SELECT * FROM (SELECT * FROM " + targetTable() + " WHERE " + pos() + " >= ");
        param(w ? std::int64_t{0} : std::numeric_limits<std::int64_t>::min());
        sql(" ORDER BY " + pos() + " LIMIT ");
        param(std::int64_t{w ? 0 : -1});
        sql(")");
      }
      sql(") AS " + alias(t));
      out_.ways.matchCount = take();

      // The same count over the whole table in one plain scan: the windows'
      // union passes every field of every record through, several times
      // slower when it reads them all.
      begin();
      sql("SELECT count(*), total(CASE WHEN ");
      matchCondition();
      sql(" THEN 1 ELSE 0 END) FROM " + targetTable() + " AS " + alias(t));
      out_.ways.matchCountWhole = take();
    }

    // The answer: the changed records as they are after the change, made from
    // their copies before it by the same assignments.
    // From the target itself, the same records, when CHANGED.DB is made
    // beside the answer rather than before it.
    const auto answerFrom = [&](bool fromTarget) {
      begin();
      insertInto(kAnswerSchema, target, everyField(target));
      sql("SELECT " + pos(alias(t) + "."));
      for (size_t f = 0; f < target.size(); ++f) {
        sql(", ");
        const CheckedCell* c = changedCell(static_cast<int>(f));
        if (c) {
          expression(*c);
        } else {
          sql(column(t, static_cast<int>(f)));
        }
      }
      sql(" FROM " + (fromTarget ? targetTable() : byproduct) + " AS " + alias(t));
      if (fromTarget) matching(/*ranged=*/true);
    };
    answerFrom(false);
    finish();
    if (!out_.ways.rewrite.sql.empty()) {
      answerFrom(true);
      out_.ways.answerFromTarget = take();
    }
  }

  const CheckedCell* changedCell(int field) const {
    for (const CheckedCell& c : q_.blocks[static_cast<size_t>(q_.target)].cells) {
      if (c.field == field && c.changeto) return &c;
    }
    return nullptr;
  }

  void assignments() {
    bool first = true;
    for (const CheckedCell& c : q_.blocks[static_cast<size_t>(q_.target)].cells) {
      if (!c.changeto) continue;
      sql(first ? "" : ", ");
      first = false;
      sql(quoteIdentifier(schema(q_.target)[static_cast<size_t>(c.field)].name) + " = ");
      expression(c);
    }
  }

  // " WHERE ..." selecting the target's records that the change applies to:
  // its own conditions, and for the other blocks a match among their records.
  // With `ranged`, the target's records may be read in ranges of positions.
  void matching(bool ranged = false) {
    sql(" WHERE ");
    if (ranged) {
      positionRange(q_.target);
      sql(" AND ");
    }
    matchCondition();
  }

  // The condition of matching(), as an expression.
  void matchCondition() {
    const int t = q_.target;
    sql("1");
    conditions({t});
    const std::vector<int> others = blocksExcept(t);
    if (others.empty()) return;
    std::string targetSide, otherSide;
    int links = 0;
    bool text = true;  // every link joins two alpha fields
    for (const auto& [key, e] : q_.elements) {
      const auto mine = usesIn(e, {t});
      const auto theirs = usesIn(e, others);
      if (mine.empty() || theirs.empty()) continue;
      targetSide += (links ? ", " : "") + column(mine[0].block, mine[0].field);
      otherSide += (links ? ", " : "") + column(theirs[0].block, theirs[0].field);
      text = text && fieldType(mine[0]).kind == TypeKind::Alpha && fieldType(theirs[0]).kind == TypeKind::Alpha;
      ++links;
    }
    if (!links) {
      sql(" AND EXISTS (SELECT 1");
      keysOfLink(others);
      sql(")");
      return;
    }
    if (links > 1 || !text) {
      // IN (SELECT ...) is evaluated once into a lookup; a blank never is IN.
      sql(" AND " + (links > 1 ? "(" + targetSide + ")" : targetSide) + " IN (SELECT " + otherSide);
      keysOfLink(others);
      sql(")");
      return;
    }
    // One link of text: by the runner's hash set of its keys when the flag
    // is bound, else by the IN. SQLite evaluates only the branch of a CASE
    // that it takes, so the IN's subquery runs only without the set.
    sql(" AND (CASE WHEN ");
    cur_.s.hints.member.flagParam = param(Value{});
    sql(" THEN " + std::string(kMemberFunction) + "(");
    cur_.s.hints.member.setParam = param(Value{});
    sql(", " + targetSide + ") ELSE " + targetSide + " IN (SELECT " + otherSide);
    keysOfLink(others);
    sql(") END)");
    if (out_.ways.memberKeys.sql.empty()) {
      Building outer = std::move(cur_);
      begin();
      sql("SELECT " + otherSide);
      keysOfLink(others);
      out_.ways.memberKeys = take();
      cur_ = std::move(outer);
    }
  }

  // " FROM <others> WHERE 1 <their conditions>": the records whose linked
  // fields a target record is matched against.
  void keysOfLink(const std::vector<int>& others) {
    from(others);
    sql(" WHERE 1");
    conditions(others);
  }

  const FieldType& fieldType(const ElementUse& u) const { return schema(u.block)[static_cast<size_t>(u.field)].type; }

  // The value of a changeto cell, in its field's stored form.
  void expression(const CheckedCell& c) {
    const CheckedExpr& e = *c.changeto;
    const Field& to = schema(q_.target)[static_cast<size_t>(c.field)];
    if (e.kind == CheckedExpr::Kind::Value) {
      param(e.value);
      return;
    }
    if (e.kind == CheckedExpr::Kind::Element) {
      sql(convert(element(e), e.type, to));
      return;
    }
    const Scaled s = scaled(e);
    switch (to.type.kind) {
      case TypeKind::Money:
        if (s.integer && s.scale <= 4) {
          sql(whole(s.scale == 4 ? s.sql : "(" + s.sql + " * " + powerOfTen(4 - s.scale, false) + ")", true, to));
        } else if (s.scale <= 4) {
          sql(whole("round(" + s.sql + " * " + powerOfTen(4 - s.scale, false) + ")", false, to));
        } else {
          sql(whole("round(" + s.sql + " / " + powerOfTen(s.scale - 4, true) + ")", false, to));
        }
        break;
      case TypeKind::Integer:
        sql(s.integer && s.scale == 0 ? whole(s.sql, true, to)
                                      : whole("round(" + s.sql + " / " + powerOfTen(s.scale, true) + ")", false, to));
        break;
      default:
        sql(s.scale == 0 ? "CAST(" + s.sql + " AS REAL)" : "(" + s.sql + " / " + powerOfTen(s.scale, true) + ")");
        break;
    }
  }

  // The SQL of an element's value in a change: the target's own field when
  // the element stands in the target's row, else the field of the first
  // matching record of the other blocks.
  std::string element(const CheckedExpr& e) {
    const CheckedElement& el = q_.elements.at(e.element);
    const int t = q_.target;
    const auto mine = usesIn(el, {t});
    if (!mine.empty()) return column(t, mine[0].field);
    const std::vector<int> others = blocksExcept(t);
    const ElementUse u = usesIn(el, others).front();  // a copy: the vector is a temporary
    Building outer = std::move(cur_);
    cur_ = Building{};
    cur_.s.params = std::move(outer.s.params);
    sql("(SELECT " + column(u.block, u.field));
    from(others);
    sql(" WHERE 1");
    conditions(others);
    for (const auto& [key, other] : q_.elements) {
      const auto a = usesIn(other, {t});
      const auto b = usesIn(other, others);
      if (!a.empty() && !b.empty()) sql(" AND " + column(a[0].block, a[0].field) + " = " + column(b[0].block, b[0].field));
    }
    sql(" LIMIT 1)");
    std::string sub = std::move(cur_.s.sql);
    outer.s.params = std::move(cur_.s.params);
    cur_ = std::move(outer);
    return sub;
  }

  Scaled scaled(const CheckedExpr& e) {
    switch (e.kind) {
      case CheckedExpr::Kind::Number: {
        Scaled s;
        s.scale = e.scale;
        std::string saved = std::move(cur_.s.sql);
        cur_.s.sql.clear();
        param(e.digits);
        s.sql = std::move(cur_.s.sql);
        cur_.s.sql = std::move(saved);
        return s;
      }
      case CheckedExpr::Kind::Element: {
        Scaled s;
        s.sql = element(e);
        s.scale = e.type.kind == TypeKind::Money ? 4 : 0;
        s.integer = e.type.kind != TypeKind::Number;
        return s;
      }
      case CheckedExpr::Kind::Neg: {
        Scaled s = scaled(*e.left);
        s.sql = "(-" + s.sql + ")";
        return s;
      }
      case CheckedExpr::Kind::Add:
      case CheckedExpr::Kind::Sub: {
        Scaled l = scaled(*e.left);
        Scaled r = scaled(*e.right);
        const int scale = std::max(l.scale, r.scale);
        rescale(l, scale);
        rescale(r, scale);
        Scaled s{"(" + l.sql + (e.kind == CheckedExpr::Kind::Add ? " + " : " - ") + r.sql + ")", scale,
                 l.integer && r.integer};
        return s;
      }
      case CheckedExpr::Kind::Mul: {
        Scaled l = scaled(*e.left);
        Scaled r = scaled(*e.right);
        Scaled s{"(" + l.sql + " * " + r.sql + ")", l.scale + r.scale, l.integer && r.integer};
        if (s.scale > kMaxScale) s = Scaled{"(" + s.sql + " / " + powerOfTen(s.scale, true) + ")", 0, false};
        return s;
      }
      case CheckedExpr::Kind::Div: {
        Scaled l = scaled(*e.left);
        Scaled r = scaled(*e.right);
        // (L / 10^a) / (R / 10^b) = (L / R) / 10^(a - b)
        Scaled s{std::string(kDivideFunction) + "(" + l.sql + ", " + r.sql + ")", l.scale - r.scale, false};
        if (s.scale < 0) s = Scaled{"(" + s.sql + " * " + powerOfTen(-s.scale, true) + ")", 0, false};
        return s;
      }
      case CheckedExpr::Kind::Value: break;
    }
    assert(false && "constants of a changeto are read as numbers inside an expression");
    throw Error("query compiler: unexpected value in an expression");
  }

  static void rescale(Scaled& s, int scale) {
    if (s.scale == scale) return;
    s.sql = "(" + s.sql + " * " + powerOfTen(scale - s.scale, false) + ")";
    s.scale = scale;
  }

  const CheckedQuery& q_;
  CompiledQuery out_;
  std::vector<int> attachment_;  // per block: index into out_.tables
  // The statement being built.
  struct Building {
    SqlStatement s;
  };
  Building cur_;
};

}  // namespace

CompiledQuery compileQuery(const CheckedQuery& q) { return Compiler(q).run(); }

}  // namespace dbhost::query

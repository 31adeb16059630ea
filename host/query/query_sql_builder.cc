/*
 * Turns a checked query into SQL text and the values bound to it, both gathered in one current
 * statement, cur_, until take() hands it over. Some methods append to that statement, while others
 * return a fragment for the caller to place; a fragment may already have bound parameters, so it
 * belongs in the same statement. Changes pass through matchCondition(), which picks the records,
 * and expression(), which works out the new value. Arithmetic is carried as a whole number with a
 * decimal scale as far as possible, and is fitted to the field's stored form at the end.
 */
#include "query/query_sql_builder.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "dbhost/error.h"
#include "store/sqlite_db.h"
#include "store/table_format.h"

namespace dbhost::query {

namespace {

using store::quoteIdentifier;

// Written as an integer literal, so that multiplying by it keeps integer arithmetic exact: 4 gives
// 10000, 0 gives 1. REQUIRES: n is not negative, as it becomes a string length.
std::string powerOfTen(int n) { return "1" + std::string(static_cast<size_t>(n), '0'); }

// Maximum scale kept exact; beyond it the value is taken as a real number.
constexpr int kMaxScale = 12;

}  // namespace

// Blocks over the same file share one attachment: files A, B, A give the tables A, B and the
// attachments 0, 1, 0.
SqlBuilder::SqlBuilder(const CheckedQuery& q, const SqlDialect& dialect) : q_(q), dialect_(dialect) {
  for (const CheckedBlock& b : q_.blocks) {
    auto it = std::find(tables_.begin(), tables_.end(), b.table.file);
    // For a file not seen before, this distance is the present size of tables_, which is the index
    // that the push_back below gives it.
    attachment_.push_back(static_cast<int>(it - tables_.begin()));
    if (it == tables_.end()) tables_.push_back(b.table.file);
  }
}

SqlStatement SqlBuilder::take() {
  SqlStatement s = std::move(cur_);
  cur_ = SqlStatement{};
  return s;
}

// The value is pushed first, so that the size of params is its number, counted from 1.
int SqlBuilder::param(const Value& v) {
  cur_.params.push_back(v);
  cur_.sql += dialect_.placeholder(static_cast<int>(cur_.params.size()), v);
  return static_cast<int>(cur_.params.size());
}

// Nothing is written into the SQL here, but the number is already taken: the returned text has to
// go into the statement now being built.
std::string SqlBuilder::placeholder(std::string v) {
  cur_.params.emplace_back(std::in_place_type<std::string>, std::move(v));
  return dialect_.placeholder(static_cast<int>(cur_.params.size()), cur_.params.back());
}

std::string SqlBuilder::table(int block) const {
  const int a = attachment(block);
  return dialect_.table(a, tables_[static_cast<size_t>(a)]);
}

std::string SqlBuilder::column(int block, int field) const {
  return alias(block) + "." + quoteIdentifier(schema(block)[static_cast<size_t>(field)].name);
}

std::string SqlBuilder::pos(std::string_view prefix) { return std::string(prefix) + quoteIdentifier(store::kPosColumn); }

std::string SqlBuilder::columnList(const Schema& s, std::string_view prefix) {
  std::string out = pos(prefix);
  for (const Field& f : s) out += ", " + std::string(prefix) + quoteIdentifier(f.name);
  return out;
}

std::vector<int> SqlBuilder::everyField(const Schema& s) {
  std::vector<int> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<int>(i);
  return out;
}

std::size_t SqlBuilder::insertInto(std::string_view staged, const Schema& all, const std::vector<int>& fields) {
  std::string columns = pos();
  for (int f : fields) columns += ", " + quoteIdentifier(all[static_cast<size_t>(f)].name);
  sql("INSERT INTO " + stagedTable(staged) + "(" + columns + ") ");
  return cur_.sql.size();
}

// Aliases come from block numbers rather than tables, so a table used by two blocks is listed
// twice and joined to itself.
void SqlBuilder::from(const std::vector<int>& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    sql(i == 0 ? " FROM " : ", ");
    sql(table(blocks[i]) + " AS " + alias(blocks[i]));
  }
}

// Each piece starts with " AND ", so a condition has to stand before it; whereAlways() or always()
// supplies one even when the blocks have no conditions.
void SqlBuilder::conditions(const std::vector<int>& blocks) {
  for (int b : blocks) {
    for (const CheckedCell& c : q_.blocks[static_cast<size_t>(b)].cells) {
      for (const CheckedCondition& cond : c.conditions) {
        sql(" AND " + column(b, c.field));
        // A comparison with NULL is never true in SQL, so a blank needs a test of its own and
        // binds no parameter.
        if (cond.kind == CheckedCondition::Kind::Blank) {
          sql(" IS NULL");
          continue;
        }
        // Indexed by the value of cond.op: the order here must stay that of its enumerators.
        static constexpr std::string_view ops[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
        sql(ops[static_cast<int>(cond.op)]);
        param(cond.value);
      }
    }
  }
  for (const auto& [key, e] : q_.elements) {
    // Neighbouring uses are joined in a chain: uses in b0, b1 and b2 give b0 = b1 and b1 = b2,
    // from which b0 = b2 follows. An element with a single use among the blocks adds nothing.
    const std::vector<ElementUse> uses = usesIn(e, blocks);
    // '=' never matches a blank: an element never links blank values.
    for (size_t i = 1; i < uses.size(); ++i) {
      sql(" AND " + column(uses[i - 1].block, uses[i - 1].field) + " = " + column(uses[i].block, uses[i].field));
    }
  }
}

// Keeps the order of e.uses, so the first entry is the same use each time a caller asks with the
// same blocks.
std::vector<ElementUse> SqlBuilder::usesIn(const CheckedElement& e, const std::vector<int>& blocks) {
  std::vector<ElementUse> out;
  for (const ElementUse& u : e.uses) {
    if (std::find(blocks.begin(), blocks.end(), u.block) != blocks.end()) out.push_back(u);
  }
  return out;
}

std::vector<int> SqlBuilder::blocksExcept(int skip) const {
  std::vector<int> out;
  for (size_t b = 0; b < q_.blocks.size(); ++b) {
    if (static_cast<int>(b) != skip && !q_.blocks[b].insert) out.push_back(static_cast<int>(b));
  }
  return out;
}

// `x` is spliced in front of * and / as it stands, so it must be a column or a parenthesised
// expression. Money is held in units of 1/10000: the integer 3 becomes 30000 by exact arithmetic,
// while 12500 units become the number 1.25, divided by a real so that the fraction survives.
std::string SqlBuilder::convert(const std::string& x, const FieldType& from, const Field& to) {
  if (from == to.type) return x;
  switch (to.type.kind) {
    case TypeKind::Alpha:
      if (from.kind == TypeKind::Alpha && from.width <= to.type.width) return x;
      return dialect_.prefix(x, to.type.width);
    case TypeKind::Money:
      if (from.kind == TypeKind::Integer) return whole("(" + x + " * 10000)", true, to);
      return whole(dialect_.round(x + " * 10000"), false, to);
    case TypeKind::Number:
      if (from.kind == TypeKind::Money) return "(" + x + " / " + dialect_.realPowerOfTen(4) + ")";
      return dialect_.toReal(x);
    case TypeKind::Integer:
      if (from.kind == TypeKind::Money) return whole(dialect_.round(x + " / " + dialect_.realPowerOfTen(4)), false, to);
      return whole(dialect_.round(x), false, to);
    default: return x;
  }
}

// The message is a bound parameter, so it is created only where it will be placed. A whole-number
// field in a dialect that takes no message returns before binding one; a money field needs it for
// withinMoney() in any case, and the same placeholder then serves both checks.
std::string SqlBuilder::whole(const std::string& x, bool exact, const Field& to) {
  const bool money = to.type.kind == TypeKind::Money;
  if (!money && !dialect_.wholeTakesMessage(exact)) return dialect_.whole(x, exact, {});
  const std::string message =
      placeholder("a value for field " + to.name + " is too large for " + holds(to.type));
  const std::string units = dialect_.whole(x, exact, dialect_.wholeTakesMessage(exact) ? message : std::string());
  return money ? dialect_.withinMoney(units, message) : units;
}

std::string SqlBuilder::holds(const FieldType& type) {
  if (type.kind != TypeKind::Money) return "a field of whole numbers (it holds at most 9223372036854775807)";
  return "a money field (it holds at most " + std::to_string(Money::kMostUnits / Money::kScale) + ".0000)";
}

// A constant is bound as it stands, without convert(), so it must already suit its field. An
// element takes its value from its first use.
void SqlBuilder::insertedValues() {
  const Schema& target = schema(q_.target);
  for (const InsertValue& v : q_.inserts) {
    sql(", ");
    if (v.element.empty()) {
      param(v.constant);
      continue;
    }
    const ElementUse& u = q_.elements.at(v.element).uses.front();
    sql(convert(column(u.block, u.field), schema(u.block)[static_cast<size_t>(u.field)].type,
                target[static_cast<size_t>(v.field)]));
  }
}

void SqlBuilder::changedValues() {
  const int t = q_.target;
  for (size_t f = 0; f < schema(t).size(); ++f) {
    sql(", ");
    if (const CheckedCell* c = changedCell(static_cast<int>(f))) {
      expression(*c);
    } else {
      sql(column(t, static_cast<int>(f)));
    }
  }
}

// A cell that holds conditions without a changeto does not count as changed.
const CheckedCell* SqlBuilder::changedCell(int field) const {
  for (const CheckedCell& c : q_.blocks[static_cast<size_t>(q_.target)].cells) {
    if (c.field == field && c.changeto) return &c;
  }
  return nullptr;
}

void SqlBuilder::assignments() {
  bool first = true;
  for (const CheckedCell& c : q_.blocks[static_cast<size_t>(q_.target)].cells) {
    if (!c.changeto) continue;
    sql(first ? "" : ", ");
    first = false;
    sql(quoteIdentifier(schema(q_.target)[static_cast<size_t>(c.field)].name) + " = ");
    expression(c);
  }
}

// The subquery over the other blocks names no column of the target, so it does not depend on the
// target record being tested. One use per side is enough for each link, since conditions() equates
// the remaining uses within each side.
void SqlBuilder::matchCondition() {
  const int t = q_.target;
  sql(always());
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
    // Both lists grow in the same pass, so the columns at the same place belong to the same
    // element; the row comparison below relies on it.
    targetSide += (links ? ", " : "") + column(mine[0].block, mine[0].field);
    otherSide += (links ? ", " : "") + column(theirs[0].block, theirs[0].field);
    text = text && fieldType(mine[0]).kind == TypeKind::Alpha && fieldType(theirs[0]).kind == TypeKind::Alpha;
    ++links;
  }
  // With no shared element the other blocks act as a gate: one matching combination of their
  // records lets the change through for all target records that meet their own conditions.
  if (!links) {
    sql(" AND EXISTS (SELECT 1");
    keysOfLink(others);
    sql(")");
    return;
  }
  if (links == 1 && text) {
    textLink(targetSide, otherSide, others);
    return;
  }
  sql(" AND " + (links > 1 ? "(" + targetSide + ")" : targetSide) + " IN (SELECT " + otherSide);
  keysOfLink(others);
  sql(")");
}

void SqlBuilder::textLink(const std::string& targetSide, const std::string& otherSide, const std::vector<int>& others) {
  sql(" AND " + targetSide + " IN (SELECT " + otherSide);
  keysOfLink(others);
  sql(")");
}

void SqlBuilder::keysOfLink(const std::vector<int>& others) {
  from(others);
  whereAlways();
  conditions(others);
}

const FieldType& SqlBuilder::fieldType(const ElementUse& u) const {
  return schema(u.block)[static_cast<size_t>(u.field)].type;
}

// `match` holds placeholders numbered for the current statement, so it must start empty again for
// each new statement. A condition that comes out NULL falls to ELSE and keeps the field.
void SqlBuilder::changedOrKept(int field, const CheckedCell& c, std::string& match) {
  sql("CASE WHEN ");
  if (match.empty()) {
    // The condition is written in place and then copied from this offset on, which leaves out the
    // "CASE WHEN " before it.
    const size_t at = size();
    matchCondition();
    match = text().substr(at);
  } else {
    sql(match);
  }
  sql(" THEN ");
  expression(c);
  sql(" ELSE " + column(q_.target, field) + " END");
}

// A lone constant is bound unconverted and a lone element goes through convert(); the rest is
// computed by scaled(). For a money field the result must end in scale 4: 2.00 * 1.1 is 20000 * 11
// = 220000 at scale 5, which is divided by 10 and rounded to 22000 units, or 2.2000.
void SqlBuilder::expression(const CheckedCell& c) {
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
      // Integer SQL at scale 4 or below is only multiplied up, so it needs no rounding.
      if (s.integer && s.scale <= 4) {
        sql(whole(s.scale == 4 ? s.sql : "(" + s.sql + " * " + powerOfTen(4 - s.scale) + ")", true, to));
      } else if (s.scale <= 4) {
        sql(whole(dialect_.round(s.sql + " * " + powerOfTen(4 - s.scale)), false, to));
      } else {
        sql(whole(dialect_.round(s.sql + " / " + dialect_.realPowerOfTen(s.scale - 4)), false, to));
      }
      break;
    case TypeKind::Integer:
      sql(s.integer && s.scale == 0 ? whole(s.sql, true, to)
                                    : whole(dialect_.round(s.sql + " / " + dialect_.realPowerOfTen(s.scale)), false, to));
      break;
    default:
      sql(s.scale == 0 ? dialect_.toReal(s.sql) : "(" + s.sql + " / " + dialect_.realPowerOfTen(s.scale) + ")");
      break;
  }
}

// The SQL of an element's value in a change: the target's own field when the
// element stands in the target's row, else the field of the first matching
// record of the other blocks.
std::string SqlBuilder::element(const CheckedExpr& e) {
  const CheckedElement& el = q_.elements.at(e.element);
  const int t = q_.target;
  const auto mine = usesIn(el, {t});
  if (!mine.empty()) return column(t, mine[0].field);
  const std::vector<int> others = blocksExcept(t);
  const ElementUse u = usesIn(el, others).front();  // a copy: the vector is a temporary
  // The subquery is written apart from the statement, its parameters
  // following the statement's.
  SqlStatement outer = std::move(cur_);
  // The parameters move into the subquery's statement, so that its numbering goes on: after two
  // outer parameters, its first is number 3. They move back with the additions before cur_ is
  // restored.
  cur_ = SqlStatement{};
  cur_.params = std::move(outer.params);
  sql("(SELECT " + column(u.block, u.field));
  from(others);
  whereAlways();
  conditions(others);
  // Ties the subquery to the target record at hand; without these conditions each record would get
  // the same value.
  for (const auto& [key, other] : q_.elements) {
    const auto a = usesIn(other, {t});
    const auto b = usesIn(other, others);
    if (!a.empty() && !b.empty()) sql(" AND " + column(a[0].block, a[0].field) + " = " + column(b[0].block, b[0].field));
  }
  // Ordering by the positions of all the other blocks settles which match is the first when
  // several exist, and LIMIT 1 keeps the subquery to a single value.
  std::string positions;
  for (int b : others) positions += (positions.empty() ? "" : ", ") + pos(alias(b) + ".");
  sql(dialect_.inPositionOrder(positions) + " LIMIT 1)");
  std::string sub = std::move(cur_.sql);
  outer.params = std::move(cur_.params);
  cur_ = std::move(outer);
  return sub;
}

// Operands are built left, then right, in separate statements, which fixes the order in which
// their parameters are numbered.
SqlBuilder::Scaled SqlBuilder::scaled(const CheckedExpr& e) {
  switch (e.kind) {
    case CheckedExpr::Kind::Number: {
      Scaled s;
      s.scale = e.scale;
      // param() writes into the current SQL, so that text is set aside and the placeholder alone
      // is captured; the bound value stays in cur_.params.
      std::string saved = std::move(cur_.sql);
      cur_.sql.clear();
      param(e.digits);
      s.sql = std::move(cur_.sql);
      cur_.sql = std::move(saved);
      return s;
    }
    case CheckedExpr::Kind::Element: {
      Scaled s;
      s.sql = element(e);
      // A money column holds units of 1/10000, hence an integer of scale 4.
      s.scale = e.type.kind == TypeKind::Money ? 4 : 0;
      s.integer = e.type.kind != TypeKind::Number;
      return s;
    }
    case CheckedExpr::Kind::Neg: {
      Scaled s = scaled(*e.left);
      // The parentheses keep a double negation from putting two minus signs side by side, which
      // SQL reads as the start of a comment.
      s.sql = "(-" + s.sql + ")";
      return s;
    }
    case CheckedExpr::Kind::Add:
    case CheckedExpr::Kind::Sub: {
      Scaled l = scaled(*e.left);
      Scaled r = scaled(*e.right);
      // Both sides are raised to the larger scale: a money field plus 0.5 takes 5 at scale 1 to 5
      // * 1000 = 5000 at scale 4.
      const int scale = std::max(l.scale, r.scale);
      rescale(l, scale);
      rescale(r, scale);
      return Scaled{"(" + l.sql + (e.kind == CheckedExpr::Kind::Add ? " + " : " - ") + r.sql + ")", scale,
                    l.integer && r.integer};
    }
    case CheckedExpr::Kind::Mul: {
      Scaled l = scaled(*e.left);
      Scaled r = scaled(*e.right);
      Scaled s{"(" + l.sql + " * " + r.sql + ")", l.scale + r.scale, l.integer && r.integer};
      // Three money factors reach scale 12 and stay exact; a fourth makes 16, and the product
      // becomes a real number of scale 0.
      if (s.scale > kMaxScale) s = Scaled{"(" + s.sql + " / " + dialect_.realPowerOfTen(s.scale) + ")", 0, false};
      return s;
    }
    case CheckedExpr::Kind::Div: {
      Scaled l = scaled(*e.left);
      Scaled r = scaled(*e.right);
      // (L / 10^a) / (R / 10^b) = (L / R) / 10^(a - b)
      Scaled s{dialect_.divide(l.sql, r.sql), l.scale - r.scale, false};
      // Brings a negative scale back to 0, as the callers take powers of ten of it: 3 divided by
      // 2.00 in money is 3 / 20000 at scale -4, times 10000 gives 1.5.
      if (s.scale < 0) s = Scaled{"(" + s.sql + " * " + dialect_.realPowerOfTen(-s.scale) + ")", 0, false};
      return s;
    }
    case CheckedExpr::Kind::Value: break;
  }
  assert(false && "constants of a changeto are read as numbers inside an expression");
  // Still stops the query in a build where assert is compiled out.
  throw Error("query compiler: unexpected value in an expression");
}

// Scales only upwards: a smaller target would ask powerOfTen() for a negative power. The factor is
// an integer, so s.integer stays as it was.
void SqlBuilder::rescale(Scaled& s, int scale) {
  if (s.scale == scale) return;
  s.sql = "(" + s.sql + " * " + powerOfTen(scale - s.scale) + ")";
  s.scale = scale;
}

}  // namespace dbhost::query

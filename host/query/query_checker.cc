#include "query/query_checker.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>

#include "dbhost/error.h"
#include "query/query_limits.h"
#include "store/server/server_store.h"
#include "store/table_format.h"
#include "store/table_name.h"

namespace dbhost::query {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Types whose stored values compare with one another.
int compareClass(const FieldType& t) {
  switch (t.kind) {
    case TypeKind::Alpha: return 0;
    case TypeKind::Number:
    case TypeKind::Integer: return 1;
    case TypeKind::Money: return 2;
    case TypeKind::Date: return 3;
    case TypeKind::Logical: return 4;
  }
  return -1;
}

std::string describe(const Field& f) { return f.name + " (" + f.type.notation() + ")"; }

// Reads "123.4500" exactly as digits / 10^scale. Throws when too long.
std::pair<std::int64_t, int> exactNumber(const std::string& text, SourcePos pos) {
  std::int64_t digits = 0;
  int scale = 0;
  bool point = false;
  int significant = 0;
  for (char c : text) {
    if (c == '.') {
      point = true;
      continue;
    }
    if (digits != 0 || c != '0') ++significant;
    if (significant > 18) throw Error(at(pos) + "the number " + text + " has more than 18 digits");
    digits = digits * 10 + (c - '0');
    if (point) ++scale;
  }
  return {digits, scale};
}

// The constant in ten-thousandths. Throws when it is past what money holds
// (about 922 trillion), rather than wrapping round to another amount.
Money moneyOf(std::int64_t digits, int scale, bool negative, const std::string& shown, SourcePos pos) {
  std::int64_t units = digits;
  for (int s = scale; s < 4; ++s) {
    if (__builtin_mul_overflow(units, 10, &units)) {
      throw Error(at(pos) + "the amount " + shown + " is too large for a money field");
    }
  }
  for (int s = scale; s > 4; --s) {
    const bool up = s == 5 && units % 10 >= 5;
    units /= 10;
    if (up) ++units;
  }
  return Money{negative ? -units : units};
}

// The constant as a value of `field`'s type; an alpha value is fitted to the
// field's width when `fit`.
Value constantValue(const Constant& c, const Field& field, bool fit) {
  const std::string shown = (c.negative ? "-" : "") + (c.quoted ? "\"" + c.text + "\"" : c.text);
  switch (field.type.kind) {
    case TypeKind::Alpha: {
      if (c.text.empty()) return std::monostate{};
      const std::string text = (c.negative ? "-" : "") + c.text;
      return fit ? fitAlpha(text, field.type.width) : text;
    }
    case TypeKind::Number:
    case TypeKind::Integer:
    case TypeKind::Money: {
      if (c.quoted) throw Error(at(c.pos) + "field " + describe(field) + " is numeric: " + shown + " is not a number");
      const auto [digits, scale] = exactNumber(c.text, c.pos);
      if (field.type.kind == TypeKind::Money) return moneyOf(digits, scale, c.negative, shown, c.pos);
      if (field.type.kind == TypeKind::Integer) {
        if (scale != 0) throw Error(at(c.pos) + "field " + describe(field) + " holds whole numbers: " + shown + " is not one");
        return c.negative ? -digits : digits;
      }
      double v = 0;
      const std::string text = (c.negative ? "-" : "") + c.text;
      std::from_chars(text.data(), text.data() + text.size(), v);
      return v;
    }
    case TypeKind::Date: {
      int y = 0;
      unsigned m = 0, d = 0;
      if (c.quoted && c.text.size() == 10 && c.text[4] == '-' && c.text[7] == '-') {
        std::from_chars(c.text.data(), c.text.data() + 4, y);
        std::from_chars(c.text.data() + 5, c.text.data() + 7, m);
        std::from_chars(c.text.data() + 8, c.text.data() + 10, d);
        if (m >= 1 && m <= 12 && d >= 1 && d <= 31) {
          const Date date = Date::fromYmd(y, m, d);
          int y2 = 0;
          unsigned m2 = 0, d2 = 0;
          date.toYmd(y2, m2, d2);
          if (y2 == y && m2 == m && d2 == d) return date;
        }
      }
      throw Error(at(c.pos) + "field " + describe(field) + " is a date: " + shown + " is not a date \"YYYY-MM-DD\"");
    }
    case TypeKind::Logical:
      throw Error(at(c.pos) + "field " + describe(field) + " is logical: only blank, Check and example elements apply");
  }
  throw Error(at(c.pos) + "unknown field type");
}

class Checker {
 public:
  Checker(const ParsedQuery& parsed, store::Catalog& catalog) : parsed_(parsed), catalog_(catalog) {}

  CheckedQuery run() {
    q_.answerName = parsed_.answer.name;
    // An answer in the private directory goes where the query runs: on a
    // server it is kept in the user's scratch schema there, beside the
    // by-products, so it is placed once the tables read are known.
    const bool privateAnswer = inPrivateDirectory(parsed_.answer.name);
    if (!privateAnswer) q_.answerFile = resolve(parsed_.answer).file;
    std::vector<std::filesystem::path> files;
    for (const ParsedBlock& pb : parsed_.blocks) {
      q_.blocks.push_back(block(pb));
      const std::filesystem::path& file = q_.blocks.back().table.file;
      if (std::find(files.begin(), files.end(), file) != files.end()) continue;
      files.push_back(file);
      if (files.size() > kMaxTables) {
        throw Error(at(pb.table.pos) + "a query reads at most " + std::to_string(kMaxTables) + " different tables");
      }
    }
    if (privateAnswer) {
      q_.answerFile = q_.server ? std::filesystem::path(q_.server->scratchSchema()) /
                                      store::parseTableName(parsed_.answer.name, /*allowBare=*/true).file
                                : resolve(parsed_.answer).file;
    }
    decideKind();
    collectElements();
    if (q_.kind == QueryKind::Select) selectColumns();
    if (q_.kind == QueryKind::Insert) insertValues();
    if (q_.kind == QueryKind::Change) changeExpressions();
    if (q_.kind != QueryKind::Select) byproduct();
    return std::move(q_);
  }

 private:
  // Where table `name` is. A query's tables, its answer among them, are all
  // in folders or all in one server alias: its statements run on one
  // server, SQLite's or the alias's.
  store::Catalog::QueryTable resolve(const NameRef& name) {
    store::Catalog::QueryTable table;
    try {
      table = catalog_.queryTable(name.name, "WORK");
      // A server's SCHEMA/NAME.DB is kept as it is: the schema's name is
      // the server's, whatever it holds.
      if (!table.server) table.file = table.file.lexically_normal();
    } catch (const Error& e) {
      // The catalog's message may name the table already: name it once.
      std::string_view what = e.what();
      if (const std::string named = "table " + name.name + ": "; what.starts_with(named)) what.remove_prefix(named.size());
      throw Error(at(name.pos) + "table " + excerpt(name.name) + ": " + std::string(what));
    }
    if (table.server) {
      if (q_.server && q_.server != table.server) {
        throw Error(at(name.pos) + "table " + excerpt(name.name) + " is in server alias " + table.server->alias() +
                    " and table " + serverTable_ + " in server alias " + q_.server->alias() +
                    ": a query's tables are all in folders or all in one server alias");
      }
      q_.server = table.server;
      if (serverTable_.empty()) serverTable_ = name.name;
    } else if (folderTable_.empty()) {
      folderTable_ = name.name;
    }
    if (q_.server && !folderTable_.empty()) {
      throw Error(at(name.pos) + "table " + excerpt(folderTable_) + " is in a folder and table " + excerpt(serverTable_) +
                  " in server alias " + q_.server->alias() +
                  ": a query's tables are all in folders or all in one server alias");
    }
    return table;
  }

  // Whether `name` is a table of the private directory (":PRIV:ANSWER.DB").
  static bool inPrivateDirectory(const std::string& name) {
    try {
      return store::parseTableName(name, /*allowBare=*/true).alias == "PRIV";
    } catch (const Error&) {
      return false;  // resolve() says what is wrong with the name
    }
  }

  // The structure of `table`, every value checked: the query's SQL reads them.
  Schema checkedSchema(const store::Catalog::QueryTable& table) {
    if (table.server) return table.server->schema(table.file.filename().string(), /*checkValues=*/true);
    return catalog_.checkedSchema(table.file);
  }

  CheckedBlock block(const ParsedBlock& pb) {
    CheckedBlock b;
    b.insert = pb.insert;
    b.table.name = pb.table.name;
    b.table.pos = pb.table.pos;
    const store::Catalog::QueryTable table = resolve(pb.table);
    b.table.file = table.file;
    try {
      b.table.schema = checkedSchema(table);
    } catch (const Error& e) {
      // SQLite's words for a file another connection holds locked past the
      // wait for it.
      if (std::string_view(e.what()).find("database is locked") != std::string_view::npos) {
        throw Error(at(pb.table.pos) + "table " + excerpt(pb.table.name) +
                    " is being written by another program: try again when it is done");
      }
      throw Error(at(pb.table.pos) + "table " + excerpt(pb.table.name) + ": " + e.what());
    }
    std::vector<int> seen;
    for (size_t k = 0; k < pb.fields.size(); ++k) {
      const NameRef& f = pb.fields[k];
      const int index = findField(b.table.schema, f.name);
      if (index < 0) throw Error(at(f.pos) + "unknown field '" + excerpt(f.name) + "': " + excerpt(pb.table.name) + " has no such field");
      for (int s : seen) {
        if (s == index) throw Error(at(f.pos) + "field '" + f.name + "' stands twice in the heading of " + pb.table.name);
      }
      seen.push_back(index);
      const ParsedCell& pc = pb.cells[k];
      if (pc.empty) continue;
      b.cells.push_back(cell(pc, index, b.table.schema[static_cast<size_t>(index)], b.insert));
    }
    return b;
  }

  CheckedCell cell(const ParsedCell& pc, int index, const Field& field, bool insertRow) {
    CheckedCell c;
    c.field = index;
    c.pos = pc.pos;
    c.check = pc.check;
    c.calc = pc.calc;
    if (insertRow && (pc.check || pc.calc || pc.changeto)) {
      const SourcePos p = pc.check ? pc.checkPos : pc.calc ? pc.calc->pos : pc.changetoPos;
      throw Error(at(p) + "only example elements and values can stand in an Insert row");
    }
    if (pc.calc && pc.calc->kind == Calc::Kind::Sum && !field.type.isNumeric()) {
      throw Error(at(pc.calc->pos) + "'calc sum' needs a numeric field: " + describe(field) + " is not");
    }
    for (const Condition& cond : pc.conditions) {
      if (cond.kind == Condition::Kind::Link) continue;  // elements are gathered later
      if (insertRow && (cond.kind != Condition::Kind::Compare || cond.op != CompareOp::Eq)) {
        throw Error(at(cond.pos) + "only example elements and values can stand in an Insert row");
      }
      CheckedCondition cc;
      cc.pos = cond.pos;
      if (cond.kind == Condition::Kind::Blank) {
        cc.kind = CheckedCondition::Kind::Blank;
      } else {
        cc.op = cond.op;
        cc.value = constantValue(cond.value, field, insertRow);
      }
      c.conditions.push_back(std::move(cc));
    }
    return c;
  }

  const ParsedCell& parsedCell(int block, int field) const {
    const ParsedBlock& pb = parsed_.blocks[static_cast<size_t>(block)];
    for (size_t k = 0; k < pb.fields.size(); ++k) {
      if (findField(q_.blocks[static_cast<size_t>(block)].table.schema, pb.fields[k].name) == field) return pb.cells[k];
    }
    return pb.cells.front();
  }

  void decideKind() {
    const SourcePos none{0, 0};
    SourcePos select = none, change = none, insert = none;
    int changeBlock = -1;
    for (size_t b = 0; b < parsed_.blocks.size(); ++b) {
      const ParsedBlock& pb = parsed_.blocks[b];
      if (pb.insert) {
        if (insert.line) throw Error(at(pb.rowPos) + "a query holds one Insert row (another stands at line " + std::to_string(insert.line) + ")");
        insert = pb.rowPos;
        q_.target = static_cast<int>(b);
      }
      for (const ParsedCell& pc : pb.cells) {
        if (pc.check && !select.line) select = pc.checkPos;
        if (pc.calc && !select.line) select = pc.calc->pos;
        if (pc.changeto) {
          if (changeBlock >= 0 && changeBlock != static_cast<int>(b)) {
            throw Error(at(pc.changetoPos) + "changeto stands in two tables; a query changes one");
          }
          if (pb.insert) throw Error(at(pc.changetoPos) + "changeto cannot stand in an Insert row");
          changeBlock = static_cast<int>(b);
          if (!change.line) change = pc.changetoPos;
        }
      }
    }
    const int kinds = (select.line ? 1 : 0) + (change.line ? 1 : 0) + (insert.line ? 1 : 0);
    if (kinds == 0) {
      throw Error(at(parsed_.blocks.front().rowPos) + "expected Check, calc, Insert or changeto: the query asks for nothing");
    }
    if (kinds > 1) {
      const SourcePos second = std::max({select, change, insert}, [](SourcePos a, SourcePos b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
      });
      throw Error(at(second) + "a query either checks fields (Check, calc), inserts (Insert) or changes (changeto); this one mixes them");
    }
    if (select.line) q_.kind = QueryKind::Select;
    if (insert.line) q_.kind = QueryKind::Insert;
    if (change.line) {
      q_.kind = QueryKind::Change;
      q_.target = changeBlock;
    }
  }

  void collectElements() {
    for (size_t b = 0; b < parsed_.blocks.size(); ++b) {
      const ParsedBlock& pb = parsed_.blocks[b];
      const Schema& schema = q_.blocks[b].table.schema;
      for (size_t k = 0; k < pb.fields.size(); ++k) {
        const int field = findField(schema, pb.fields[k].name);
        for (const Condition& cond : pb.cells[k].conditions) {
          if (cond.kind != Condition::Kind::Link || pb.insert) continue;
          const Field& f = schema[static_cast<size_t>(field)];
          auto [it, fresh] = q_.elements.try_emplace(upper(cond.element));
          CheckedElement& e = it->second;
          if (fresh) {
            e.name = cond.element;
            e.type = f.type;
          } else if (compareClass(e.type) != compareClass(f.type)) {
            throw Error(at(cond.pos) + "example element " + cond.element + " links fields of different types: " +
                        describe(f) + " and a field of type " + e.type.notation());
          }
          for (const ElementUse& u : e.uses) {
            if (u.block == static_cast<int>(b) && u.field == field) {
              throw Error(at(cond.pos) + "example element " + cond.element + " stands twice in one cell");
            }
          }
          e.uses.push_back({static_cast<int>(b), field});
        }
      }
    }
  }

  const CheckedElement& definedElement(const std::string& name, SourcePos pos) const {
    const auto it = q_.elements.find(upper(name));
    if (it == q_.elements.end()) {
      throw Error(at(pos) + "example element " + excerpt(name) + " is not defined: it must also stand in a table's row that is not an Insert row");
    }
    return it->second;
  }

  void selectColumns() {
    for (size_t b = 0; b < q_.blocks.size(); ++b) {
      const CheckedBlock& cb = q_.blocks[b];
      for (const CheckedCell& c : cb.cells) {
        const Field& f = cb.table.schema[static_cast<size_t>(c.field)];
        if (c.check) addColumn({AnswerColumn::Source::Field, static_cast<int>(b), c.field, f}, c.pos);
        if (c.calc) {
          AnswerColumn col;
          col.block = static_cast<int>(b);
          col.field = c.field;
          col.out.name = c.calc->name;
          if (c.calc->kind == Calc::Kind::Count) {
            col.source = AnswerColumn::Source::Count;
            col.out.type = FieldType::number();
          } else {
            col.source = AnswerColumn::Source::Sum;
            col.out.type = f.type.kind == TypeKind::Money ? FieldType::money()
                           : f.type.kind == TypeKind::Integer ? FieldType{TypeKind::Integer, 0}
                                                                : FieldType::number();
          }
          addColumn(col, c.calc->namePos);
        }
      }
    }
  }

  void addColumn(const AnswerColumn& col, SourcePos pos) {
    try {
      store::validateFieldName(col.out.name);
    } catch (const Error& e) {
      throw Error(at(pos) + "answer field '" + col.out.name + "': " + e.what());
    }
    if (findField(answerSchema(), col.out.name) >= 0) {
      throw Error(at(pos) + "the answer table would hold field " + col.out.name + " twice");
    }
    q_.answer.push_back(col);
  }

  Schema answerSchema() const {
    Schema s;
    for (const AnswerColumn& c : q_.answer) s.push_back(c.out);
    return s;
  }

  void insertValues() {
    const ParsedBlock& pb = parsed_.blocks[static_cast<size_t>(q_.target)];
    const CheckedBlock& cb = q_.blocks[static_cast<size_t>(q_.target)];
    for (size_t k = 0; k < pb.fields.size(); ++k) {
      const ParsedCell& pc = pb.cells[k];
      if (pc.empty) continue;
      const int field = findField(cb.table.schema, pb.fields[k].name);
      const Field& f = cb.table.schema[static_cast<size_t>(field)];
      if (pc.conditions.size() != 1) {
        throw Error(at(pc.pos) + "an Insert row holds one example element or value per cell");
      }
      const Condition& cond = pc.conditions.front();
      InsertValue v;
      v.field = field;
      if (cond.kind == Condition::Kind::Link) {
        const CheckedElement& e = definedElement(cond.element, cond.pos);
        if (!convertible(e.type, f.type)) {
          throw Error(at(cond.pos) + "example element " + cond.element + " of type " + e.type.notation() +
                      " cannot go into field " + describe(f));
        }
        v.element = upper(cond.element);
      } else {
        v.constant = constantValue(cond.value, f, true);
      }
      q_.inserts.push_back(std::move(v));
    }
  }

  static bool convertible(const FieldType& from, const FieldType& to) {
    if (from.isNumeric() && to.isNumeric()) return true;
    return compareClass(from) == compareClass(to);
  }

  void changeExpressions() {
    const CheckedBlock& target = q_.blocks[static_cast<size_t>(q_.target)];
    for (CheckedCell& c : q_.blocks[static_cast<size_t>(q_.target)].cells) {
      const ParsedCell& pc = parsedCell(q_.target, c.field);
      if (!pc.changeto) continue;
      const Field& f = target.table.schema[static_cast<size_t>(c.field)];
      c.changeto = expr(*pc.changeto, f, true);
    }
  }

  std::unique_ptr<CheckedExpr> expr(const Expr& e, const Field& target, bool top) {
    auto out = std::make_unique<CheckedExpr>();
    out->pos = e.pos;
    switch (e.kind) {
      case Expr::Kind::Number:
      case Expr::Kind::Text: {
        Constant c{e.text, e.kind == Expr::Kind::Text, false, e.pos};
        if (top) {
          out->kind = CheckedExpr::Kind::Value;
          out->value = constantValue(c, target, true);
          return out;
        }
        if (e.kind == Expr::Kind::Text) throw Error(at(e.pos) + "arithmetic needs numbers: \"" + excerpt(e.text) + "\" is a text");
        out->kind = CheckedExpr::Kind::Number;
        std::tie(out->digits, out->scale) = exactNumber(e.text, e.pos);
        return out;
      }
      case Expr::Kind::Element: {
        const CheckedElement& el = definedElement(e.text, e.pos);
        out->kind = CheckedExpr::Kind::Element;
        out->element = upper(e.text);
        out->type = el.type;
        if (top ? !convertible(el.type, target.type) : !el.type.isNumeric()) {
          throw Error(at(e.pos) + "example element " + excerpt(e.text) + " of type " + el.type.notation() +
                      (top ? " cannot go into field " + describe(target) : " is not numeric and cannot be calculated with"));
        }
        return out;
      }
      default: break;
    }
    if (top && !target.type.isNumeric()) {
      throw Error(at(e.pos) + "field " + describe(target) + " is not numeric: it cannot take a calculated value");
    }
    if (top && e.kind == Expr::Kind::Neg && e.left->kind == Expr::Kind::Number) {
      Constant c{e.left->text, false, true, e.left->pos};
      out->kind = CheckedExpr::Kind::Value;
      out->value = constantValue(c, target, true);
      return out;
    }
    switch (e.kind) {
      case Expr::Kind::Add: out->kind = CheckedExpr::Kind::Add; break;
      case Expr::Kind::Sub: out->kind = CheckedExpr::Kind::Sub; break;
      case Expr::Kind::Mul: out->kind = CheckedExpr::Kind::Mul; break;
      case Expr::Kind::Div: out->kind = CheckedExpr::Kind::Div; break;
      default: out->kind = CheckedExpr::Kind::Neg; break;
    }
    out->left = expr(*e.left, target, false);
    if (e.right) out->right = expr(*e.right, target, false);
    if (out->kind == CheckedExpr::Kind::Div && out->right->kind == CheckedExpr::Kind::Number && out->right->digits == 0) {
      throw Error(at(e.pos) + "division by zero");
    }
    return out;
  }

  void byproduct() {
    const char* name = q_.kind == QueryKind::Insert ? ":PRIV:INSERTED.DB" : ":PRIV:CHANGED.DB";
    // On a server the by-products are kept in the user's scratch schema
    // there, as a folder query keeps them in the private directory.
    q_.byproductFile = q_.server ? std::filesystem::path(q_.server->scratchSchema()) / std::string_view(name).substr(6)
                                 : catalog_.resolveFile(name).lexically_normal();
    const CheckedBlock& target = q_.blocks[static_cast<size_t>(q_.target)];
    if (target.table.file == q_.answerFile) {
      throw Error(at(parsed_.answer.pos) + "the answer table " + q_.answerName + " is the table the query writes");
    }
    if (q_.answerFile == q_.byproductFile) {
      throw Error(at(parsed_.answer.pos) + "the answer table cannot be " + q_.byproductFile.filename().string() +
                  ": the query service writes it beside the answer");
    }
    if (target.table.file == q_.byproductFile) {
      throw Error(at(target.table.pos) + "table " + target.table.name + " cannot be written by a query: the query service writes it");
    }
  }

  const ParsedQuery& parsed_;
  store::Catalog& catalog_;
  CheckedQuery q_;
  std::string folderTable_, serverTable_;  // the first table of each kind, as written
};

}  // namespace

CheckedQuery checkQuery(const ParsedQuery& parsed, store::Catalog& catalog) { return Checker(parsed, catalog).run(); }

}  // namespace dbhost::query

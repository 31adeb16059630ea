#include "query/query_parser.h"

#include <utility>

#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "query/query_limits.h"

namespace dbhost::query {

namespace {

// Reads the items of one cell from its tokens.
class CellParser {
 public:
  // `conditions` counts the conditions of the whole query so far.
  CellParser(const Cell& cell, std::size_t& conditions)
      : cell_(cell), tokens_(tokenizeCell(cell)), conditions_(conditions) {}

  ParsedCell parse() {
    ParsedCell out;
    out.pos = cell_.pos;
    out.empty = tokens_.empty();
    if (out.empty) return out;
    for (std::size_t items = 1;; ++items) {
      if (items > kMaxCellItems) {
        throw Error(at(peek().pos) + "a cell holds at most " + std::to_string(kMaxCellItems) + " items joined by ','");
      }
      const std::size_t before = out.conditions.size();
      item(out, /*afterCheck=*/false);
      conditions_ += out.conditions.size() - before;
      if (conditions_ > kMaxConditions) {
        throw Error(at(out.conditions.back().pos) + "a query holds at most " + std::to_string(kMaxConditions) +
                    " conditions (comparisons, blanks and example elements)");
      }
      if (done()) break;
      if (peek().kind != TokenKind::Comma) {
        throw Error(at(peek().pos) + "expected ',' before '" + excerpt(peek().text) + "'");
      }
      const SourcePos commaPos = next().pos;
      if (done()) throw Error(at(commaPos) + "expected a word after ','");
    }
    return out;
  }

 private:
  bool done() const { return i_ >= tokens_.size(); }
  const Token& peek() const { return tokens_[i_]; }
  const Token& next() { return tokens_[i_++]; }
  SourcePos endPos() const {
    return {cell_.pos.line, cell_.pos.column + static_cast<int>(cell_.text.size())};
  }

  void item(ParsedCell& out, bool afterCheck) {
    const Token& t = next();
    if (t.is(Keyword::Check)) {
      if (afterCheck || out.check) throw Error(at(t.pos) + "'Check' stands twice in one cell");
      out.check = true;
      out.checkPos = t.pos;
      if (!done() && peek().kind != TokenKind::Comma) item(out, true);
      return;
    }
    if (t.is(Keyword::Calc)) {
      if (out.calc) throw Error(at(t.pos) + "a cell holds one 'calc'");
      out.calc = calc(t.pos);
      return;
    }
    if (t.is(Keyword::Blank)) {
      out.conditions.push_back({Condition::Kind::Blank, CompareOp::Eq, {}, {}, t.pos});
      return;
    }
    if (t.is(Keyword::Changeto)) {
      if (afterCheck) throw Error(at(t.pos) + "'changeto' cannot follow 'Check'");
      if (out.changeto) throw Error(at(t.pos) + "a cell holds one 'changeto'");
      out.changetoPos = t.pos;
      if (done() || peek().kind == TokenKind::Comma) {
        throw Error(at(t.pos) + "expected a value or an expression after 'changeto'");
      }
      out.changeto = expression();
      return;
    }
    if (t.kind == TokenKind::Element) {
      // Filled in place: GCC 12 at -O3 warns falsely of an uninitialized
      // string in a braced temporary here.
      Condition& c = out.conditions.emplace_back();
      c.kind = Condition::Kind::Link;
      c.element = t.text;
      c.pos = t.pos;
      return;
    }
    if (t.kind == TokenKind::Compare) {
      Condition c{Condition::Kind::Compare, compareOp(t.text), {}, {}, t.pos};
      c.value = constant("'" + t.text + "'", t.pos);
      out.conditions.push_back(std::move(c));
      return;
    }
    if (t.kind == TokenKind::Number || t.kind == TokenKind::Text || t.isSymbol("-")) {
      --i_;
      Condition c{Condition::Kind::Compare, CompareOp::Eq, {}, {}, t.pos};
      c.value = constant("a value", t.pos);
      out.conditions.push_back(std::move(c));
      return;
    }
    if (t.kind == TokenKind::Name && t.keyword == Keyword::None) {
      throw Error(at(t.pos) + "unknown word '" + excerpt(t.text) +
                  "': expected Check, changeto, blank, calc, an example element, a comparison or a value");
    }
    throw Error(at(t.pos) + "unexpected '" + excerpt(t.text) +
                "': expected Check, changeto, blank, calc, an example element, a comparison or a value");
  }

  static CompareOp compareOp(const std::string& s) {
    if (s == "<") return CompareOp::Lt;
    if (s == "<=") return CompareOp::Le;
    if (s == ">") return CompareOp::Gt;
    if (s == ">=") return CompareOp::Ge;
    if (s == "<>") return CompareOp::Ne;
    return CompareOp::Eq;
  }

  // "[-] number" or a quoted text, after `what` (for the message).
  Constant constant(const std::string& what, SourcePos whatPos) {
    Constant c;
    if (!done() && peek().isSymbol("-")) {
      c.negative = true;
      whatPos = next().pos;
    }
    if (done()) throw Error(at(whatPos) + "expected a number or a quoted text after " + what);
    const Token& t = next();
    if (t.kind == TokenKind::Number || (t.kind == TokenKind::Text && !c.negative)) {
      c.text = t.text;
      c.quoted = t.kind == TokenKind::Text;
      c.pos = t.pos;
      return c;
    }
    throw Error(at(t.pos) + "expected a number or a quoted text after " + what + ", found '" + excerpt(t.text) + "'");
  }

  Calc calc(SourcePos calcPos) {
    Calc c;
    c.pos = calcPos;
    const Token* t = expectWord("'count' or 'sum' after 'calc'", calcPos);
    if (t->is(Keyword::Count)) {
      expectKeyword(Keyword::All, "'all' after 'count'", t->pos);
      c.kind = Calc::Kind::Count;
    } else if (t->is(Keyword::Sum)) {
      c.kind = Calc::Kind::Sum;
    } else {
      throw Error(at(t->pos) + "expected 'count' or 'sum' after 'calc', found '" + excerpt(t->text) + "'");
    }
    const Token& as = expectKeyword(Keyword::As, "'as' and a field name", tokens_[i_ - 1].pos);
    const Token* name = expectWord("a field name after 'as'", as.pos);
    if (name->kind != TokenKind::Name) {
      throw Error(at(name->pos) + "expected a field name after 'as', found '" + excerpt(name->text) + "'");
    }
    c.name = name->text;
    c.namePos = name->pos;
    return c;
  }

  const Token* expectWord(const std::string& what, SourcePos after) {
    if (done()) throw Error(at(after) + "expected " + what);
    return &next();
  }

  const Token& expectKeyword(Keyword k, const std::string& what, SourcePos after) {
    if (done()) throw Error(at(after) + "expected " + what);
    const Token& t = next();
    if (!t.is(k)) throw Error(at(t.pos) + "expected " + what + ", found '" + excerpt(t.text) + "'");
    return t;
  }

  // expression := term (('+' | '-') term)*
  std::unique_ptr<Expr> expression() {
    auto left = term();
    while (!done() && (peek().isSymbol("+") || peek().isSymbol("-"))) {
      const Token& op = symbol();
      left = binary(op.text == "+" ? Expr::Kind::Add : Expr::Kind::Sub, op, std::move(left), term(&op));
    }
    return left;
  }

  // term := factor (('*' | '/') factor)*
  std::unique_ptr<Expr> term(const Token* after = nullptr) {
    auto left = factor(after);
    while (!done() && (peek().isSymbol("*") || peek().isSymbol("/"))) {
      const Token& op = symbol();
      left = binary(op.text == "*" ? Expr::Kind::Mul : Expr::Kind::Div, op, std::move(left), factor(&op));
    }
    return left;
  }

  // factor := number | element | quoted text | '-' factor | '(' expression ')'
  std::unique_ptr<Expr> factor(const Token* after) {
    if (done() || peek().kind == TokenKind::Comma) {
      if (after) {
        throw Error(at(after->pos) + "a number or an example element is missing after '" + after->text + "'");
      }
      throw Error(at(endPos()) + "expected a number or an example element");
    }
    const Token& t = next();
    auto e = std::make_unique<Expr>();
    e->pos = t.pos;
    e->text = t.text;
    switch (t.kind) {
      case TokenKind::Number: e->kind = Expr::Kind::Number; return e;
      case TokenKind::Element: e->kind = Expr::Kind::Element; return e;
      case TokenKind::Text: e->kind = Expr::Kind::Text; return e;
      default: break;
    }
    if (t.isSymbol("-") || t.isSymbol("(")) countSymbol(t);
    if (t.isSymbol("-")) {
      e->kind = Expr::Kind::Neg;
      e->left = factor(&t);
      return e;
    }
    if (t.isSymbol("(")) {
      auto inner = expression();
      if (done() || !peek().isSymbol(")")) {
        throw Error(at(done() ? endPos() : peek().pos) + "expected ')' to close the '(' at column " +
                    std::to_string(t.pos.column));
      }
      ++i_;
      return inner;
    }
    if (t.kind == TokenKind::Name && t.keyword == Keyword::None) {
      throw Error(at(t.pos) + "unknown word '" + excerpt(t.text) + "': expected a number or an example element");
    }
    throw Error(at(t.pos) + "expected a number or an example element, found '" + excerpt(t.text) + "'");
  }

  static std::unique_ptr<Expr> binary(Expr::Kind kind, const Token& op, std::unique_ptr<Expr> l,
                                      std::unique_ptr<Expr> r) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->text = op.text;
    e->pos = op.pos;
    e->left = std::move(l);
    e->right = std::move(r);
    return e;
  }

  // The next token, an operator of the expression.
  const Token& symbol() {
    countSymbol(peek());
    return next();
  }

  // Counts one operator, sign or parenthesis of the expression against the
  // limit: it bounds how deeply this parser, the stages after it and the SQL
  // nest, and how many terms the expression has.
  void countSymbol(const Token& t) {
    if (++symbols_ > kMaxExpressionSymbols) {
      throw Error(at(t.pos) + "the expression after 'changeto' is too long or nested too deeply: it holds at most " +
                  std::to_string(kMaxExpressionSymbols) + " operators, signs and parentheses");
    }
  }

  const Cell& cell_;
  std::vector<Token> tokens_;
  std::size_t& conditions_;
  size_t i_ = 0;
  int symbols_ = 0;
};

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

int firstColumn(const TextLine& line) {
  size_t b = 0;
  while (b < line.text.size() && (line.text[b] == ' ' || line.text[b] == '\t')) ++b;
  return static_cast<int>(b + 1);
}

// Reads the lines of the frame one after another.
class FrameParser {
 public:
  explicit FrameParser(std::string_view text) : lines_(splitLines(text)) {}

  ParsedQuery parse() {
    ParsedQuery q;
    expectWordLine("Query");
    expectBlank("after 'Query'");
    q.answer = answerLine();
    expectBlank("after the answer line");
    while (true) {
      if (i_ >= lines_.size()) {
        throw Error(at({lastLine(), 1}) + "expected 'EndQuery' at the end of the query");
      }
      const TextLine& line = lines_[i_];
      if (sameName(trimmed(line.text), "EndQuery")) {
        if (q.blocks.empty()) throw Error(at({line.number, 1}) + "expected a table heading before 'EndQuery'");
        ++i_;
        break;
      }
      if (q.blocks.size() == kMaxBlocks) {
        throw Error(at({line.number, firstColumn(line)}) + "a query holds at most " + std::to_string(kMaxBlocks) +
                    " tables");
      }
      q.blocks.push_back(block());
      if (i_ < lines_.size() && !lines_[i_].isBlank()) {
        throw Error(at({lines_[i_].number, 1}) + "expected a blank line after the row of " +
                    q.blocks.back().table.name);
      }
      while (i_ < lines_.size() && lines_[i_].isBlank()) ++i_;
    }
    for (; i_ < lines_.size(); ++i_) {
      if (!lines_[i_].isBlank()) {
        throw Error(at({lines_[i_].number, firstColumn(lines_[i_])}) + "unexpected text after 'EndQuery'");
      }
    }
    return q;
  }

 private:
  int lastLine() const { return lines_.empty() ? 1 : lines_.back().number; }

  const TextLine& need(const std::string& what) {
    if (i_ >= lines_.size()) throw Error(at({lastLine(), 1}) + "expected " + what + " (the text ends early)");
    return lines_[i_];
  }

  void expectWordLine(const char* word) {
    const TextLine& line = need(std::string("'") + word + "'");
    if (!sameName(trimmed(line.text), word)) {
      throw Error(at({line.number, firstColumn(line)}) + "expected '" + word + "'");
    }
    ++i_;
  }

  void expectBlank(const char* where) {
    const TextLine& line = need(std::string("a blank line ") + where);
    if (!line.isBlank()) throw Error(at({line.number, firstColumn(line)}) + "expected a blank line " + where);
    ++i_;
  }

  NameRef answerLine() {
    const TextLine& line = need("'ANSWER:' and the answer table");
    const std::string& s = line.text;
    const size_t b = static_cast<size_t>(firstColumn(line) - 1);
    if (s.size() < b + 7 || !sameName(std::string_view(s).substr(b, 7), "ANSWER:")) {
      throw Error(at({line.number, static_cast<int>(b + 1)}) + "expected 'ANSWER:' and the answer table");
    }
    size_t n = b + 7;
    while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
    std::string name = trimmed(s.substr(n));
    if (name.empty()) throw Error(at({line.number, static_cast<int>(n + 1)}) + "expected the answer table after 'ANSWER:'");
    checkName(name, {line.number, static_cast<int>(n + 1)});
    ++i_;
    return {name, {line.number, static_cast<int>(n + 1)}};
  }

  ParsedBlock block() {
    ParsedBlock b;
    const TextLine& heading = lines_[i_++];
    const std::vector<Cell> cells = splitCells(heading);
    if (cells[0].text.empty()) throw Error(at(cells[0].pos) + "expected a table name at the start of the heading");
    checkName(cells[0].text, cells[0].pos);
    b.table = {cells[0].text, cells[0].pos};
    if (cells.size() < 2) {
      throw Error(at({heading.number, static_cast<int>(heading.text.size() + 1)}) + "expected '|' and the field names after table " +
                  b.table.name);
    }
    for (size_t k = 1; k + 1 < cells.size(); ++k) {
      if (cells[k].text.empty()) throw Error(at(cells[k].pos) + "expected a field name of " + b.table.name);
      if (k > kMaxFieldsPerBlock) {
        throw Error(at(cells[k].pos) + "the heading of " + b.table.name + " names more than " +
                    std::to_string(kMaxFieldsPerBlock) + " fields");
      }
      checkName(cells[k].text, cells[k].pos);
      b.fields.push_back({cells[k].text, cells[k].pos});
    }
    if (!cells.back().text.empty()) {
      throw Error(at({heading.number, static_cast<int>(heading.text.size() + 1)}) + "expected '|' after field name '" +
                  excerpt(cells.back().text) + "'");
    }
    if (b.fields.empty()) throw Error(at(cells.back().pos) + "expected a field name of " + b.table.name);

    const TextLine& row = need("the row of cells under the heading of " + b.table.name);
    if (row.isBlank() || sameName(trimmed(row.text), "EndQuery")) {
      throw Error(at({row.number, 1}) + "expected the row of cells under the heading of " + b.table.name);
    }
    ++i_;
    const std::vector<Cell> rowCells = splitCells(row);
    b.rowPos = rowCells[0].pos;
    if (!rowCells[0].text.empty()) {
      if (!sameName(rowCells[0].text, "Insert")) {
        throw Error(at(rowCells[0].pos) + "unknown word '" + excerpt(rowCells[0].text) +
                    "' before the first '|': expected 'Insert' or nothing");
      }
      b.insert = true;
    }
    if (rowCells.size() < 2) throw Error(at({row.number, static_cast<int>(row.text.size() + 1)}) + "expected '|' and the cells of " + b.table.name);
    for (size_t k = 1; k < rowCells.size(); ++k) {
      if (k > b.fields.size()) {
        if (!rowCells[k].text.empty()) {
          throw Error(at(rowCells[k].pos) + "'" + excerpt(rowCells[k].text) + "' stands under no field of " + b.table.name +
                      " (its heading names " + std::to_string(b.fields.size()) + ")");
        }
        continue;
      }
      b.cells.push_back(CellParser(rowCells[k], conditions_).parse());
    }
    while (b.cells.size() < b.fields.size()) {
      ParsedCell empty;
      empty.pos = {row.number, static_cast<int>(row.text.size() + 1)};
      b.cells.push_back(std::move(empty));
    }
    return b;
  }

  // A table or field name is no longer than a word.
  static void checkName(const std::string& name, SourcePos pos) {
    if (name.size() > kMaxWordBytes) {
      throw Error(at(pos) + "'" + excerpt(name) + "' is longer than " + std::to_string(kMaxWordBytes) +
                  " bytes: a table or field name of a query is at most that long");
    }
  }

  std::vector<TextLine> lines_;
  size_t i_ = 0;
  std::size_t conditions_ = 0;  // of the blocks read so far
};

}  // namespace

ParsedCell parseCell(const Cell& cell) {
  std::size_t conditions = 0;
  return CellParser(cell, conditions).parse();
}

ParsedQuery parseQuery(std::string_view text) {
  // Checked before the text is split, which costs memory per line.
  if (text.size() > kMaxQueryBytes) {
    throw Error("the query text is " + std::to_string(text.size()) + " bytes long: a query is at most " +
                std::to_string(kMaxQueryBytes) + " bytes");
  }
  return FrameParser(text).parse();
}

}  // namespace dbhost::query

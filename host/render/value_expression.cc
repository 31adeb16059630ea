/*
 * Turns the text of a report field into a ValueExpression in one pass from left to right, without
 * backtracking. The leading word picks the form, and the bracketed table and field are then read
 * by a helper shared by plain fields and summaries. Both advance the same cursor, so the order of
 * the calls is the grammar. A mismatch throws at once, with the column taken from the cursor.
 */
#include "render/value_expression.h"

#include <cctype>

#include "dbhost/error.h"
#include "dbhost/field_type.h"

namespace dbhost::render {

namespace {

// A cursor over the expression text, with the errors it raises.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool atEnd() {
    skipBlanks();
    return at_ >= text_.size();
  }
  // Blanks before `c` are accepted, so "Sum ( [A.B] )" parses. On a mismatch the cursor stays on
  // the offending character, which gives the column reported.
  void expect(char c) {
    skipBlanks();
    if (at_ >= text_.size() || text_[at_] != c) fail(std::string("expected '") + c + "'");
    ++at_;
  }
  // A name: letters, digits, '_', '#', '$' and blanks inside (field names
  // may hold blanks); ends before `stop`.
  std::string name(char stop) {
    skipBlanks();
    const std::size_t start = at_;
    // Brackets and parentheses end a name as well as `stop`, and the ending character is left for
    // expect(). Other characters are kept, blanks inside included.
    while (at_ < text_.size() && text_[at_] != stop && text_[at_] != ']' && text_[at_] != '[' &&
           text_[at_] != '(' && text_[at_] != ')')
      ++at_;
    std::string_view found = text_.substr(start, at_ - start);
    while (!found.empty() && std::isspace(static_cast<unsigned char>(found.back()))) found.remove_suffix(1);
    if (found.empty()) {
      at_ = start;
      fail("expected a name");
    }
    return std::string(found);
  }
  // May return an empty string without failing; the parser relies on that to recognise a form that
  // starts with '['.
  std::string word() {
    skipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw Error("expression \"" + std::string(text_) + "\", column " + std::to_string(at_ + 1) + ": " + why);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// "[TABLE.FIELD]"
void reference(Scanner& in, ValueExpression& out) {
  in.expect('[');
  out.table = in.name('.');
  in.expect('.');
  out.field = in.name(']');
  in.expect(']');
  if (out.table.size() > 3 && sameName(std::string_view(out.table).substr(out.table.size() - 3), ".DB"))
    out.table.resize(out.table.size() - 3);
}

}  // namespace

ValueExpression parseValueExpression(std::string_view text) {
  Scanner in(text);
  ValueExpression out;
  out.text = std::string(text);
  if (in.atEnd()) in.fail("empty expression");
  std::string function = in.word();
  if (function.empty()) {
    out.kind = ValueExpression::Kind::Field;
    reference(in, out);
  } else if (sameName(function, "Today")) {
    out.kind = ValueExpression::Kind::Today;
  } else if (sameName(function, "Sum") || sameName(function, "Count")) {
    out.kind = sameName(function, "Sum") ? ValueExpression::Kind::Sum : ValueExpression::Kind::Count;
    in.expect('(');
    reference(in, out);
    in.expect(')');
  } else {
    in.fail("unknown function \"" + function + "\" (known: Sum, Count, Today)");
  }
  // Catches leftovers after every form: "Today()" stops at the parenthesis and fails at column 6.
  // Trailing blanks are allowed, since atEnd() skips them.
  if (!in.atEnd()) in.fail("unexpected text after the expression");
  return out;
}

}  // namespace dbhost::render

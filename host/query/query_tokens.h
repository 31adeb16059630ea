// Stage 1 of the query service: the text of a query split into lines and
// cells, and the words of one cell as tokens, each with its line and column
// (1-based; columns count bytes of the line).
//
// A line is split into cells at every '|'. The words of a cell are keywords
// (Check, Insert, changeto, blank, calc, count, all, sum, as; matched without
// regard to case), other names, example elements ("_zip"), numbers ("9",
// "0.290"), quoted texts ("\"Smith\""), comparisons (< > <= >= = <>),
// arithmetic (+ - * / and parentheses) and the comma that joins two words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbhost::query {

struct SourcePos {
  int line = 0;
  int column = 0;
};

// "line L, column C: " for messages.
std::string at(SourcePos pos);

enum class Keyword { None, Check, Insert, Changeto, Blank, Calc, Count, All, Sum, As };

enum class TokenKind {
  Name,     // a word: a keyword (see `keyword`) or another name
  Element,  // an example element; `text` holds it with its underscore
  Number,   // digits with at most one decimal point; `text` as written
  Text,     // a quoted text; `text` holds it without the quotes
  Compare,  // "<", ">", "<=", ">=", "=", "<>"
  Arith,    // "+", "-", "*", "/", "(", ")"
  Comma,
};

struct Token {
  TokenKind kind = TokenKind::Name;
  std::string text;
  SourcePos pos;
  Keyword keyword = Keyword::None;  // for a Name that is a keyword
  bool is(Keyword k) const { return kind == TokenKind::Name && keyword == k; }
  bool isSymbol(std::string_view s) const {
    return (kind == TokenKind::Compare || kind == TokenKind::Arith) && text == s;
  }
};

// One line of the text, without its line break (a trailing '\r' is dropped).
struct TextLine {
  int number = 0;
  std::string text;
  bool isBlank() const;  // empty or only blanks and tabs
};

// The text between two '|' (or the line's start or end), trimmed of blanks.
// `pos` is where the trimmed text begins, or where the cell begins when it is
// empty.
struct Cell {
  std::string text;
  SourcePos pos;
};

// Splits `text` into its lines.
std::vector<TextLine> splitLines(std::string_view text);

// Splits a line into its cells: n bars give n+1 cells, the last one being
// what follows the last bar.
std::vector<Cell> splitCells(const TextLine& line);

// The tokens of one cell. Throws dbhost::Error with line and column on a
// character that starts no token or an unterminated quoted text.
std::vector<Token> tokenizeCell(const Cell& cell);

// The name of a keyword as written in query texts ("changeto").
std::string_view keywordName(Keyword k);

}  // namespace dbhost::query

/*
 * Turns query text into tokens in three steps, each fed by the one before: text into numbered
 * lines, a line into trimmed cells, a cell into tokens. Positions travel along: the first step
 * sets the line number, the second the cell's column, and the third adds the token's offset to it,
 * so that an error can name the exact place. The functions keep no state between calls, and one
 * keyword table serves both to recognise words and to name them.
 */
#include "query/query_tokens.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "query/query_limits.h"

namespace dbhost::query {

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes of UTF-8 sequences are letters too, so that names may hold them.
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

// None has no row: keywordOf returns it when no row matches, and keywordName gives "" for it. A
// new keyword needs a row here and a larger array size, or its word stays a plain name.
constexpr std::array<std::pair<Keyword, std::string_view>, 9> kKeywords{{
    {Keyword::Check, "Check"},
    {Keyword::Insert, "Insert"},
    {Keyword::Changeto, "changeto"},
    {Keyword::Blank, "blank"},
    {Keyword::Calc, "calc"},
    {Keyword::Count, "count"},
    {Keyword::All, "all"},
    {Keyword::Sum, "sum"},
    {Keyword::As, "as"},
}};

Error tooLong(SourcePos pos, std::string_view word) {
  return Error(at(pos) + "'" + excerpt(word) + "' is longer than " + std::to_string(kMaxWordBytes) +
               " bytes: a word, name or quoted text of a query is at most that long");
}

Keyword keywordOf(std::string_view word) {
  for (const auto& [k, name] : kKeywords) {
    if (sameName(word, name)) return k;
  }
  return Keyword::None;
}

}  // namespace

std::string excerpt(std::string_view text) {
  if (text.size() <= kExcerptBytes) return std::string(text);
  // A cut at the limit could split a character: if the second byte of one stands at n, the loop
  // steps back once and the whole character is left out.
  size_t n = kExcerptBytes;
  // Back to the first byte of a UTF-8 sequence.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n)) + "...";
}

std::string at(SourcePos pos) {
  return "line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column) + ": ";
}

std::string_view keywordName(Keyword k) {
  for (const auto& [key, name] : kKeywords) {
    if (key == k) return name;
  }
  return "";
}

bool TextLine::isBlank() const {
  for (char c : text) {
    if (!isBlankChar(c)) return false;
  }
  return true;
}

// Empty text gives one empty line and "a\n" gives two, the second empty, since the loop ends only
// when no line break is left.
std::vector<TextLine> splitLines(std::string_view text) {
  std::vector<TextLine> lines;
  int number = 1;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({number++, std::string(line)});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<Cell> splitCells(const TextLine& line) {
  std::vector<Cell> cells;
  const std::string& s = line.text;
  size_t start = 0;
  while (true) {
    // Quotes are not looked at here, so a bar inside a quoted text ends the cell too.
    const size_t bar = s.find('|', start);
    const size_t end = bar == std::string::npos ? s.size() : bar;
    size_t first = start;
    while (first < end && isBlankChar(s[first])) ++first;
    size_t last = end;
    while (last > first && isBlankChar(s[last - 1])) --last;
    Cell cell;
    cell.text = s.substr(first, last - first);
    // In "| ab |" the middle cell gets column 3, where its text begins; a cell of blanks only has
    // first == end and gets the column of its start.
    cell.pos = {line.number, static_cast<int>((first < end ? first : start) + 1)};
    cells.push_back(std::move(cell));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return cells;
}

std::vector<Token> tokenizeCell(const Cell& cell) {
  std::vector<Token> tokens;
  const std::string& s = cell.text;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (isBlankChar(c)) {
      ++i;
      continue;
    }
    Token t;
    // Offsets in the trimmed text can be added directly because the cell's position is that of its
    // first kept byte: in a cell at column 3, offset 2 is column 5.
    t.pos = {cell.pos.line, cell.pos.column + static_cast<int>(i)};
    const size_t begin = i;
    if (c == '_' && i + 1 < s.size() && isNameChar(s[i + 1])) {
      t.kind = TokenKind::Element;
      while (i < s.size() && isNameChar(s[i])) ++i;
    } else if (isLetter(c) || static_cast<unsigned char>(c) >= 0x80) {
      t.kind = TokenKind::Name;
      while (i < s.size() && isNameChar(s[i])) ++i;
    } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
      t.kind = TokenKind::Number;
      bool point = false;
      while (i < s.size() && (isDigit(s[i]) || (s[i] == '.' && !point))) {
        if (s[i] == '.') point = true;
        ++i;
      }
      // A number may not run into a name: "12a" throws instead of giving the tokens "12" and "a".
      if (i < s.size() && isNameChar(s[i])) {
        throw Error(at(t.pos) + "'" + excerpt(s.substr(begin, std::min(i + 1 - begin, kExcerptBytes))) +
                    "...' is not a number; a value that is not a number is written in double quotes");
      }
    } else if (c == '"') {
      t.kind = TokenKind::Text;
      ++i;
      std::string content;
      while (true) {
        if (i >= s.size()) throw Error(at(t.pos) + "quoted text has no closing '\"'");
        if (s[i] == '"') {
          // A doubled quote stands for one quote in the content: "a""b" is read as a"b.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            content += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        content += s[i++];
        if (content.size() > kMaxWordBytes) throw tooLong(t.pos, content);
      }
      // Pushed here, since the common end below would take the slice with its quotes still in it.
      t.text = std::move(content);
      tokens.push_back(std::move(t));
      continue;
    } else if (c == '<' || c == '>' || c == '=') {
      t.kind = TokenKind::Compare;
      ++i;
      // The longer operator wins: "<=" is one token, while "=<" gives "=" and "<".
      if (i < s.size() && ((c == '<' && (s[i] == '=' || s[i] == '>')) || (c == '>' && s[i] == '='))) ++i;
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')') {
      // A sign is a token of its own, so "-5" gives "-" and "5".
      t.kind = TokenKind::Arith;
      ++i;
    } else if (c == ',') {
      t.kind = TokenKind::Comma;
      ++i;
    } else {
      throw Error(at(t.pos) + "unexpected character '" + std::string(1, c) + "'");
    }
    if (i - begin > kMaxWordBytes) throw tooLong(t.pos, std::string_view(s).substr(begin, i - begin));
    t.text = s.substr(begin, i - begin);
    // Quoted texts and elements keep Keyword::None, so "count" in quotes is plain text.
    if (t.kind == TokenKind::Name) t.keyword = keywordOf(t.text);
    tokens.push_back(std::move(t));
  }
  return tokens;
}

}  // namespace dbhost::query

// The sizes a query text may have, and the excerpt of the text that an error
// quotes. A mailing's queries are a few hundred bytes with one or two blocks;
// the limits lie far above that and far below what would exhaust memory, the
// stack, or SQLite's parser. Each is checked as the text is read, before the
// stage that would pay for it, and its error says which limit was passed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dbhost::query {

// The whole text, checked before it is split into lines.
inline constexpr std::size_t kMaxQueryBytes = std::size_t{1} << 20;
// One word, name or quoted text: far longer than any value a field holds
// (an alpha value is at most 255 characters), so that a long value is still
// compared as data.
inline constexpr std::size_t kMaxWordBytes = 16384;
// Blocks (tables in the text), fields named by one block, items of one cell
// ("Check, >1, blank" has three), and conditions of the whole query (each
// comparison, blank and example element, each one more AND in the SQL).
inline constexpr std::size_t kMaxBlocks = 16;
inline constexpr std::size_t kMaxFieldsPerBlock = 256;
inline constexpr std::size_t kMaxCellItems = 16;
inline constexpr std::size_t kMaxConditions = 256;
// Different table files read: each is attached to the connection beside the
// staged answer and by-product, and SQLite attaches at most ten.
inline constexpr std::size_t kMaxTables = 8;
// Operators, signs and parentheses of one changeto expression: it bounds both
// how deeply the expression nests and how many terms it has, so that its SQL
// stays well inside what SQLite parses.
inline constexpr int kMaxExpressionSymbols = 32;

// At most kExcerptBytes of `text` (never cutting a UTF-8 sequence), with
// "..." after it when cut: what an error quotes of the text.
inline constexpr std::size_t kExcerptBytes = 40;
std::string excerpt(std::string_view text);

}  // namespace dbhost::query

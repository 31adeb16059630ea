/*
 * Refuses an alpha text that its field would cut, with an error quoting its start, and hands every
 * other value to storedValue unchecked.
 */
#include "store/edited_value.h"

#include <algorithm>
#include <string>

#include "dbhost/error.h"
#include "store/table_format.h"

namespace dbhost::store {

namespace {

// Characters of a UTF-8 text: its bytes that begin a character.
std::size_t characterCount(std::string_view text) {
  // Continuation bytes look like 10xxxxxx and are skipped: "é", bytes C3 A9, counts as one.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

Value editedValue(const Value& value, const Field& target) {
  if (target.type.kind == TypeKind::Alpha) {
    // A value of another kind is measured by its display text, so a number too can be refused as
    // too long.
    const std::string text = std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                                        : displayText(value);
    // Both sizes are in bytes; a difference shows that fitting changed the text.
    if (fitAlpha(text, target.type.width).size() != text.size()) {
      throw Error("field " + target.name + " (" + target.type.notation() + "): \"" + fitAlpha(text, 40) +
                  (fitAlpha(text, 40).size() == text.size() ? "" : "...") + "\" is " +
                  std::to_string(characterCount(text)) + " characters long; the field holds at most " +
                  std::to_string(target.type.width) + ": make the field wider");
    }
  }
  return storedValue(value, target);
}

}  // namespace dbhost::store

/*
 * Turns one setting's text into a bounded number, and holds a table's field list against what a
 * script needs of it. Both checks keep no state and report the first failure by throwing an Error
 * whose text tells the user how to mend the input. The field checks run in a fixed order, missing
 * fields first, because the type check looks its fields up by name.
 */
#include "app/input_checks.h"

#include <charconv>
#include <string>
#include <vector>

#include "dbhost/error.h"

namespace dbhost::app {

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string renameAdvice(const std::string& field) {
  return ": rename it on import (--map \"" + field + "=Another name\")";
}

}  // namespace

int wholeNumber(std::string_view key, std::string_view text, std::string_view fallback, std::string_view unit,
                int least, int most) {
  int value = 0;
  // from_chars takes no leading blank or plus sign, and fails on an empty text or one too large
  // for int. It stops quietly at the first other character, so the test of end is what refuses
  // "12x".
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed == std::errc() && end == text.data() + text.size() && value >= least && value <= most) return value;
  throw Error("the setting " + std::string(key) + " is \"" + std::string(text) + "\": give a whole number of " +
              std::string(unit) + " of " + std::to_string(least) + " or more, at most " + std::to_string(most) +
              " (--set " + std::string(key) + "=N; without it " + std::string(fallback) + ")");
}

void checkFields(std::string_view file, const Schema& fields, const TableNeeds& needs) {
  const std::string table(file);
  std::vector<std::string> missing, present;
  for (const Field& field : fields) present.push_back(field.name);
  for (const std::string& name : needs.fields) {
    if (findField(fields, name) < 0) missing.push_back(name);
  }
  // Thrown after the whole loop, so that one message names every missing field.
  if (!missing.empty()) {
    throw Error(table + " has no field " + joined(missing) +
                (needs.listFields ? " (its fields: " + joined(present) + ")" : std::string()) + ": " +
                needs.ifNoField);
  }
  for (const std::string& name : needs.textFields) {
    // The index is used untested, so a name in textFields must also stand in needs.fields, whose
    // absence was refused above.
    const Field& field = fields[findField(fields, name)];
    if (field.type.kind != TypeKind::Alpha) {
      throw Error(table + "'s field " + field.name + " is of type " + field.type.notation() +
                  ", not text: import it as text (without --type " + field.name + "=...)");
    }
  }
  for (const Field& field : fields) {
    for (const std::string& reserved : needs.reserved) {
      if (sameName(field.name, reserved)) {
        throw Error(table + " has a field " + field.name + ", which " + needs.reservedBecause +
                    renameAdvice(field.name));
      }
    }
    // True for a blank at either end, the front as well as the back. The test for empty comes
    // first because front() and back() need a character.
    const bool blankAtEnd = !field.name.empty() && (field.name.front() == ' ' || field.name.back() == ' ');
    if (needs.everyFieldQueried && (field.name.find('|') != std::string::npos || blankAtEnd)) {
      throw Error(table + "'s field \"" + field.name + "\" cannot be named in a query (a '|' or a blank at an end)" +
                  renameAdvice(field.name));
    }
  }
}

}  // namespace dbhost::app

// The input checks a script asks of the host: a whole-number setting in a
// range, and an input table with the fields the script reads.
#include "app/input_checks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "dbhost/error.h"
#include "dbhost/shell_word.h"

namespace dbhost::app {
namespace {

// The error `check` throws, or "" when it throws none.
template <typename Check>
std::string errorOf(Check check) {
  // Only Error becomes text. Another exception passes through and fails the test, so it cannot be
  // taken for a refusal.
  try {
    check();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// The rows stand at the edges: 7 in 7..7 shows that both limits belong to the range, 2147483648 is
// one above INT_MAX and must be refused rather than wrap, and a blank on either side is not
// trimmed away. -3 in -5..5 shows that a sign is accepted where the range allows it.
TEST(WholeNumberTest, TakesWholeNumbersInTheRangeOnly) {
  struct Case {
    const char* text;
    int least, most;
    int value;  // 0: refused
  } cases[] = {
      {"1", 1, INT_MAX, 1},         {"2147483647", 1, INT_MAX, INT_MAX}, {"7", 7, 7, 7},
      {"0", 1, INT_MAX, 0},         {"8", 1, 7, 0},                      {"2147483648", 1, INT_MAX, 0},
      {"9.5", 1, INT_MAX, 0},       {"ten", 1, INT_MAX, 0},              {"", 1, INT_MAX, 0},
      {" 5", 1, INT_MAX, 0},        {"5 ", 1, INT_MAX, 0},               {"-3", -5, 5, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" in " + std::to_string(c.least) + ".." + std::to_string(c.most));
    // 0 can mark a refusal because no row expects 0 as an accepted value; a new row that does
    // would need another mark.
    if (c.value != 0) {
      EXPECT_EQ(wholeNumber("k", c.text, "10", "pieces", c.least, c.most), c.value);
    } else {
      // The whole message is compared. For "8" in 1..7 it asks for "a whole number of pieces of 1
      // or more, at most 7" and ends with the default, 10.
      EXPECT_EQ(errorOf([&] { wholeNumber("k", c.text, "10", "pieces", c.least, c.most); }),
                "the setting k is \"" + std::string(c.text) + "\": give a whole number of pieces of " +
                    std::to_string(c.least) + " or more, at most " + std::to_string(c.most) +
                    " (--set k=N; without it 10)");
    }
  }
}

// Has only Name and Zip by itself, so City and State are missing unless a case adds them.
// Additions go to the end, and that order shows in a message that lists the table's fields.
Schema namesTable(std::vector<Field> more = {}) {
  Schema fields = {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}};
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

TableNeeds namesNeeds() {
  TableNeeds needs;
  // Missing fields are reported in this order, not the table's: City comes before State.
  needs.fields = {"Name", "City", "Zip", "State"};
  needs.textFields = {"Name", "Zip"};
  needs.reserved = {"Cat"};
  needs.reservedBecause = "the script adds it";
  // Turns on the check that every field name can be written in a query, which the cases "a|b" and
  // "Note " rely on.
  needs.everyFieldQueried = true;
  needs.ifNoField = "add them";
  return needs;
}

// An empty error means that the table passes. "city" and "STATE" satisfy City and State, and CAT
// clashes with the reserved Cat: names are compared without regard to case, while the message
// quotes the table's own spelling.
TEST(CheckFieldsTest, NamesEachFaultInItsOrder) {
  struct Case {
    const char* label;
    Schema fields;
    bool listFields;
    std::string error;
  } cases[] = {
      {"Sound", namesTable({{"city", FieldType::alpha(9)}, {"STATE", FieldType::alpha(2)}}), false, ""},
      {"MissingInTheirOrder", namesTable(), false, "T.DB has no field City, State: add them"},
      {"MissingWithTheFieldsItHas", namesTable({{"State", FieldType::alpha(2)}}), true,
       "T.DB has no field City (its fields: Name, Zip, State): add them"},
      {"TextFieldOfAnotherType",
       {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::number()}, {"City", FieldType::alpha(9)},
        {"State", FieldType::alpha(2)}},
       false, "T.DB's field Zip is of type N, not text: import it as text (without --type Zip=...)"},
      {"ReservedAnyCase",
       namesTable({{"City", FieldType::alpha(9)}, {"State", FieldType::alpha(2)}, {"CAT", FieldType::alpha(1)}}), false,
       "T.DB has a field CAT, which the script adds it: rename it on import (--map \"CAT=Another name\")"},
      {"UnnameableInAQuery",
       namesTable({{"City", FieldType::alpha(9)}, {"State", FieldType::alpha(2)}, {"a|b", FieldType::alpha(1)}}),
       false,
       "T.DB's field \"a|b\" cannot be named in a query (a '|' or a blank at an end): rename it on import (--map "
       "\"a|b=Another name\")"},
      {"BlankAtAnEnd",
       namesTable({{"City", FieldType::alpha(9)}, {"State", FieldType::alpha(2)}, {"Note ", FieldType::alpha(1)}}),
       false,
       "T.DB's field \"Note \" cannot be named in a query (a '|' or a blank at an end): rename it on import (--map "
       "\"Note =Another name\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TableNeeds needs = namesNeeds();
    // When set, the message about a missing field also lists those the table has, as in "(its
    // fields: Name, Zip, State)".
    needs.listFields = c.listFields;
    EXPECT_EQ(errorOf([&] { checkFields("T.DB", c.fields, needs); }), c.error);
  }
}

// A table that is never queried whole may hold any field name.
TEST(CheckFieldsTest, FieldNamesAreCheckedOnlyForATableQueriedWhole) {
  // everyFieldQueried keeps its default here, so "a|b", refused in the test above, passes.
  TableNeeds needs;
  needs.fields = {"Rate"};
  EXPECT_EQ(errorOf([&] { checkFields("R.DB", {{"Rate", FieldType::number()}, {"a|b", FieldType::number()}}, needs); }),
            "");
}

// A word for a suggested command is the text itself to the shell: what
// `sh` prints of it is the text, whatever it holds; a plain path stays as it is.
TEST(ShellWordTest, TheShellReadsTheTextBack) {
  struct Case {
    std::string text;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"work/NAMES.DB", true},
      {"/home/ann/mail-2024_v1.5/NAMES.DB", true},
      {"postgresql://ann@/mailing?host=/run/postgresql&port=5433&schema=mailing1", false},
      {"my mailing/NAMES.DB", false},
      {"ann's list", false},
      {"$HOME/`x`;*", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string word = shellWord(c.text);
    // Checks both ways: a plain path must come back unchanged, and a text with special characters
    // must not.
    EXPECT_EQ(word == c.text, c.plain) << word;
    // The word goes into the command without quotes of the test's own, so its own quoting has to
    // hold. If "my mailing/NAMES.DB" were split, printf would use its format twice and print
    // "mymailing/NAMES.DB", which the comparison below catches.
    FILE* shell = ::popen(("printf %s " + word).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string echoed;
    // The character is held in an int so that EOF stays distinct from every byte value.
    for (int ch; (ch = std::fgetc(shell)) != EOF;) echoed += static_cast<char>(ch);
    // Status 0 shows that the shell could parse the line; a stray quote, as from "ann's list"
    // unquoted, would be a syntax error.
    EXPECT_EQ(::pclose(shell), 0);
    EXPECT_EQ(echoed, c.text) << word;
  }
}

}  // namespace
}  // namespace dbhost::app

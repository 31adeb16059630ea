// Field types and stored values: column types, conversions, alpha fitting,
// exact money, and the round trip through a table file.
#include <gtest/gtest.h>

#include <cmath>

#include "dbhost/error.h"
#include "store/table_format.h"
#include "store_fixture.h"

namespace dbhost::store {
namespace {

// Each notation goes through FieldType::parse first, so the table covers parsing as well as the
// choice of column. Money gets an INTEGER column because it is kept as a whole count of
// ten-thousandths, and alpha gets TEXT so that digits stay as typed.
TEST(TableFormat, ColumnTypeOfEachFieldType) {
  const std::pair<const char*, const char*> cases[] = {
      {"A5", "TEXT"}, {"N", "REAL"}, {"$", "INTEGER"}, {"I", "INTEGER"}, {"D", "TEXT"}, {"L", "INTEGER"},
  };
  for (const auto& [notation, column] : cases) {
    EXPECT_EQ(columnType(FieldType::parse(notation)), column) << notation;
  }
}

struct Conversion {
  const char* type;
  Value in;
  Value stored;
};

TEST(StoredValue, ConversionsByFieldType) {
  // Halves of a ten-thousandth round away from zero on both sides: 1.00005 is 10000.5 units and
  // becomes 10001, while -2.00005 is -20000.5 units and becomes -20001. The other way,
  // Money{12345} set into a number field is divided by 10000 and gives 1.2345.
  const Conversion cases[] = {
      {"A5", std::string("01234"), std::string("01234")},  // a ZIP stays text, leading zero kept
      {"A3", std::string("12345"), std::string("123")},
      {"A5", std::string(""), std::monostate{}},            // empty text is blank
      {"A1", std::string("éa"), std::string("é")},          // characters, not bytes
      {"A2", std::string("日本語"), std::string("日本")},
      {"A3", 12.0, std::string("12")},
      {"N", std::string(" 12.5 "), 12.5},
      {"N", std::string("-3e2"), -300.0},
      {"N", std::string(""), std::monostate{}},
      {"N", Money{12345}, 1.2345},
      {"N", std::int64_t{7}, 7.0},
      {"$", 0.325, Money{3250}},
      {"$", 1.00005, Money{10001}},                         // rounded to ten-thousandths
      {"$", std::string("19.99"), Money{199900}},
      {"$", std::string("0.1"), Money{1000}},
      {"$", std::string("-2.00005"), Money{-20001}},
      {"$", std::int64_t{3}, Money{30000}},
      {"I", 42.0, std::int64_t{42}},
      {"I", std::string("17"), std::int64_t{17}},
      {"D", std::string("2024-02-29"), Date::fromYmd(2024, 2, 29)},
      {"L", std::string("true"), true},
      {"L", std::int64_t{0}, false},
      {"N", std::monostate{}, std::monostate{}},
  };
  // Value is shown by its text in the trace, so a failing row can be told from others of the same
  // type.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + displayText(c.in));
    EXPECT_EQ(storedValue(c.in, Field{"F", FieldType::parse(c.type)}), c.stored);
  }
}

TEST(StoredValue, WrongKindsThrowNamingTheField) {
  // These are refused, not trimmed or rounded: text with a number only at its start, NaN as text
  // or as a double, an amount too large to count in ten-thousandths, a fraction for an integer
  // field. 2023-02-29 fails because that year has no such day, whereas 2024-02-29 converts in the
  // test above. A bool is not taken as a number, nor a number as a date.
  const std::pair<const char*, Value> cases[] = {
      {"N", std::string("12abc")}, {"N", std::string("nan")},   {"N", std::nan("")},
      {"$", std::string("ten")},   {"$", 1e300},                {"I", 2.5},
      {"I", std::string("x")},     {"D", std::string("2023-02-29")}, {"D", 3.0},
      {"L", std::string("maybe")}, {"N", true},
  };
  for (const auto& [type, value] : cases) {
    SCOPED_TRACE(std::string(type) + " <- " + displayText(value));
    try {
      storedValue(value, Field{"Postage", FieldType::parse(type)});
      // Reached only when storedValue returned. It records the failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Postage"), std::string::npos) << e.what();
    }
  }
}

TEST(StoredValue, MoneySumsCarryNoFloatError) {
  // 0.1 + 0.2 is not 0.3 in doubles; in ten-thousandths it is.
  const Field f{"M", FieldType::money()};
  const auto a = std::get<Money>(storedValue(std::string("0.1"), f));
  // One addend comes from text and the other from a double, so both conversions must land on exact
  // units: 1000 + 2000 = 3000, the same as the text 0.3.
  const auto b = std::get<Money>(storedValue(0.2, f));
  EXPECT_EQ(Money{a.units + b.units}, std::get<Money>(storedValue(std::string("0.3"), f)));
  // 1234 pieces at 0.325: exactly 401.05.
  EXPECT_EQ(Money{1234 * std::get<Money>(storedValue(std::string("0.325"), f)).units}, Money{4010500});
}

class StoredValueFile : public testing::StoreTest {};

// Writes one full record and one blank one through a cursor, then reads them back through a second
// cursor and finally through plain SQL, so that both the converted values and their form in the
// file are checked.
TEST_F(StoredValueFile, EveryTypeRoundTripsThroughATableFile) {
  const Schema schema = {{"Zip", FieldType::alpha(5)},    {"Count", FieldType::number()},
                         {"Postage", FieldType::money()}, {"Pieces", FieldType::parse("I")},
                         {"Day", FieldType::parse("D")},  {"Done", FieldType::parse("L")}};
  const auto file = table("TYPES");
  catalog().create(catalog().locationOfFile(file), schema);
  {
    auto c = catalog().openCursor(catalog().locationOfFile(file), "TYPES");
    c->edit();
    c->insertBeforeRecord();
    // Field names are matched without regard to case: the schema has Zip and Count. Several values
    // here are deliberately of another kind than their field, so `set` has to convert them: text
    // to 3.0, 401.05 to 4010500 units, 1234.0 to an integer.
    c->set("zip", std::string("01234"));
    c->set("COUNT", std::string("3"));
    c->set("Postage", 401.05);
    c->set("Pieces", 1234.0);
    c->set("Day", Date::fromYmd(1999, 12, 31));
    c->set("Done", true);
    c->endEdit();
    c->edit();
    c->insertBeforeRecord();  // a record left blank, ahead of the first
    c->endEdit();
    c->close();
  }
  auto c = catalog().openCursor(catalog().locationOfFile(file), "TYPES");
  // A newly opened cursor stands on the first record, so no next() is needed before reading. That
  // record is the blank one, inserted last but placed ahead of the other.
  for (const auto& f : schema) EXPECT_TRUE(isBlank(c->get(f.name))) << f.name;
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->get("Zip"), Value(std::string("01234")));
  EXPECT_EQ(c->get("Count"), Value(3.0));
  EXPECT_EQ(c->get("Postage"), Value(Money{4010500}));
  EXPECT_EQ(c->get("Pieces"), Value(std::int64_t{1234}));
  EXPECT_EQ(c->get("Day"), Value(Date::fromYmd(1999, 12, 31)));
  EXPECT_EQ(c->get("Done"), Value(true));
  // The stored column really is text (a ZIP never becomes a number).
  Database db(file, Database::Mode::ReadOnly);
  // typeof reports how SQLite holds each value, not the declared column type. The WHERE passes
  // over the blank record, whose Zip is NULL and would give "null" instead.
  Statement s = db.prepare("SELECT typeof(\"Zip\"), typeof(\"Postage\") FROM records WHERE \"Zip\" IS NOT NULL");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.columnText(0), "text");
  EXPECT_EQ(s.columnText(1), "integer");
}

}  // namespace
}  // namespace dbhost::store

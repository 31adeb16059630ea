#include "ui/table_record_source.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "dbhost/error.h"
#include "fake_screen.h"
#include "table_fixture.h"
#include "ui/table_window.h"

namespace dbhost::ui {
namespace {

using testing::freshDir;
using testing::writeTable;

Schema mailFields() {
  return {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}, {"Postage", FieldType::money()}};
}

std::vector<std::vector<Value>> records(int n) {
  std::vector<std::vector<Value>> out;
  for (int i = 1; i <= n; ++i) {
    out.push_back({std::string("Name ") + std::to_string(i), i % 5 == 0 ? Value{} : Value{std::string("0") + std::to_string(1000 + i)},
                   Money{i * 2500}});
  }
  return out;
}

std::vector<std::string> firstCells(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.cells[0]);
  return out;
}

class TableSource : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = freshDir("source");
    writeTable(dir_ / "MAIL.DB", mailFields(), records(1000));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(TableSource, ReadsByPositionRangesInBothDirections) {
  TableRecordSource source(dir_ / "MAIL.DB", "MAIL.DB");
  EXPECT_EQ(source.schema(), mailFields());
  const auto first = source.next(std::nullopt, 3);
  EXPECT_EQ(firstCells(first), (std::vector<std::string>{"Name 1", "Name 2", "Name 3"}));
  EXPECT_EQ(first[0].cells[1], "01001") << "alpha stays text, leading zero kept";
  EXPECT_EQ(first[0].cells[2], "0.25");

  const auto after = source.next(first.back().pos, 2);
  EXPECT_EQ(firstCells(after), (std::vector<std::string>{"Name 4", "Name 5"}));
  EXPECT_EQ(after[1].cells[1], "") << "a blank value is shown blank";

  const auto last = source.previous(std::nullopt, 2);
  EXPECT_EQ(firstCells(last), (std::vector<std::string>{"Name 999", "Name 1000"}));
  const auto before = source.previous(last.front().pos, 3);
  EXPECT_EQ(firstCells(before), (std::vector<std::string>{"Name 996", "Name 997", "Name 998"}));
  EXPECT_EQ(source.previous(first.front().pos, 5).size(), 0u);
  EXPECT_EQ(source.next(last.back().pos, 5).size(), 0u);
  EXPECT_EQ(source.next(before.back().pos, 5).size(), 2u) << "fewer than asked: the end is reached";
}

TEST_F(TableSource, CountsInTheBackground) {
  TableRecordSource source(dir_ / "MAIL.DB", "MAIL.DB");
  EXPECT_EQ(source.count(), std::nullopt) << "not counted until asked";
  source.startCounting();
  for (int i = 0; i < 500 && !source.count(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(source.count(), 1000);
  EXPECT_EQ(source.countNow(), 1000);
}

TEST_F(TableSource, RefusesWhatIsNotATable) {
  try {
    TableRecordSource missing(dir_ / "NONE.DB", "NONE.DB");
    FAIL() << "a missing table opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("NONE.DB"), std::string::npos) << e.what();
  }
  {
    store::Database other(dir_ / "OTHER.DB", store::Database::Mode::Create);
    other.exec("CREATE TABLE t(x)");
  }
  EXPECT_THROW(TableRecordSource(dir_ / "OTHER.DB", "OTHER.DB"), Error);
}

TEST_F(TableSource, ShowsValuesThatCouldDriveTheTerminalAsText) {
  writeTable(dir_ / "EVIL.DB", {{"Name", FieldType::alpha(40)}}, {{std::string("a\x1b[2J\nb")}});
  TableRecordSource source(dir_ / "EVIL.DB", "EVIL.DB");
  EXPECT_EQ(source.next(std::nullopt, 1).at(0).cells[0], "a\u241b[2J\u23ceb");
}

// A two-line address (CR LF, LF or CR) is one line of its window, the break
// a mark of one column, the columns beside it where they belong.
TEST_F(TableSource, AMultiLineValueIsOneLineOfItsWindow) {
  const Schema fields = {
      {"Name", FieldType::alpha(6)}, {"Address", FieldType::alpha(24)}, {"City", FieldType::alpha(11)}};
  writeTable(dir_ / "NAMES.DB", fields,
             {{std::string("Ann"), std::string("Floor 3\r\n4292 Willow Ct"), std::string("Springfield")},
              {std::string("Bob"), std::string("Suite 5\n1 Main St"), std::string("Salem")},
              {std::string("Cy"), std::string("Unit 9\r2 Elm Rd"), std::string("Dover")}});
  TableWindow window("NAMES.DB", std::make_unique<TableRecordSource>(dir_ / "NAMES.DB", "NAMES.DB"));
  testing::FakeScreen screen(6, 60);
  window.setArea(4, 60);
  window.draw(screen, 0);
  EXPECT_EQ(screen.line(0), "Name  |Address                 |City");
  EXPECT_EQ(screen.line(1), "Ann   |Floor 3\u23ce4292 Willow Ct  |Springfield");
  EXPECT_EQ(screen.line(2), "Bob   |Suite 5\u23ce1 Main St       |Salem");
  EXPECT_EQ(screen.line(3), "Cy    |Unit 9\u23ce2 Elm Rd         |Dover");
}

}  // namespace
}  // namespace dbhost::ui

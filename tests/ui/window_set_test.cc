#include "ui/window_set.h"

#include <gtest/gtest.h>

#include "fake_screen.h"
#include "memory_source.h"
#include "ui/window_loop.h"

namespace dbhost::ui {
namespace {

using testing::FakeScreen;
using testing::MemorySource;

Schema mailFields() {
  return {{"Name", FieldType::alpha(20)}, {"Zip", FieldType::alpha(10)}, {"Amount", FieldType::money()}};
}

std::unique_ptr<TableWindow> window(std::string name, std::int64_t records, Schema schema = mailFields(),
                                    bool countKnown = true) {
  return std::make_unique<TableWindow>(std::move(name),
                                       std::make_unique<MemorySource>(records, std::move(schema), countKnown));
}

WindowSet fiveWindows() {
  std::vector<std::unique_ptr<TableWindow>> windows;
  windows.push_back(window("MAIL.DB", 1000));
  windows.push_back(window("ZIPCOUNT.DB", 4));
  windows.push_back(window("3DGTZIP.DB", 0));
  windows.push_back(window("CATEGORY.DB", 3));
  windows.push_back(window("SUMPOSTG.DB", 1));
  return WindowSet(std::move(windows), "Removing Temporary Tables");
}

// Draws after each key, as the loop does.
void press(WindowSet& set, FakeScreen& screen, std::initializer_list<Key> keys) {
  for (const Key& key : keys) set.draw(screen, set.onKey(key));
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(WindowSet, DrawsTitleHeadingsRecordsHelpAndStatus) {
  FakeScreen screen(12, 80);
  WindowSet set = fiveWindows();
  set.draw(screen, Redraw::All);
  EXPECT_TRUE(startsWith(screen.line(0), " MAIL.DB  1000 records")) << screen.all();
  EXPECT_NE(screen.line(0).find("records 1-8  window 1/5"), std::string::npos) << screen.all();
  EXPECT_EQ(screen.attr(0, 0), Attr::Title);
  // Columns: alpha as wide as its field, money as its heading or the widest
  // value of the sample; numbers right-aligned.
  EXPECT_EQ(screen.line(1), "Name                |Zip       |Amount");
  EXPECT_EQ(screen.attr(1, 0), Attr::Heading);
  EXPECT_EQ(screen.line(2), "1                   |v1        |    v1");
  EXPECT_EQ(screen.line(8), "7                   |          |") << "blank values show blank";
  EXPECT_EQ(screen.line(9), "8                   |v8        |    v8");
  EXPECT_TRUE(startsWith(screen.line(10), "Tab/S-Tab/1-9 window")) << screen.line(10);
  EXPECT_EQ(screen.line(11), "Removing Temporary Tables");
  EXPECT_EQ(screen.attr(11, 0), Attr::Status);
}

TEST(WindowSet, PagesThroughRecords) {
  FakeScreen screen(12, 80);  // 8 record rows
  WindowSet set = fiveWindows();
  set.draw(screen, Redraw::All);
  press(set, screen, {{Key::PageDown}});
  EXPECT_TRUE(startsWith(screen.line(2), "9 ")) << screen.all();
  EXPECT_NE(screen.line(0).find("records 9-16"), std::string::npos);
  press(set, screen, {{Key::Down}, {Key::Down}});
  EXPECT_TRUE(startsWith(screen.line(2), "11 "));
  press(set, screen, {{Key::PageUp}, {Key::Up}});
  EXPECT_TRUE(startsWith(screen.line(2), "2 "));
  press(set, screen, {{Key::End}});
  EXPECT_TRUE(startsWith(screen.line(9), "1000")) << screen.all();
  EXPECT_NE(screen.line(0).find("records 993-1000"), std::string::npos);
  EXPECT_EQ(set.onKey({Key::Down}), Redraw::None) << "nothing below the last record";
  press(set, screen, {{Key::Home}});
  EXPECT_TRUE(startsWith(screen.line(2), "1 "));
  EXPECT_EQ(set.onKey({Key::Up}), Redraw::None);
}

TEST(WindowSet, EndOfABigTableBeforeItsCountIsKnown) {
  std::vector<std::unique_ptr<TableWindow>> windows;
  auto source = std::make_unique<MemorySource>(2'000'000, mailFields(), false);
  MemorySource& records = *source;
  windows.push_back(std::make_unique<TableWindow>("MAIL.DB", std::move(source)));
  WindowSet set(std::move(windows), "");
  FakeScreen screen(30, 100);
  set.draw(screen, Redraw::All);
  EXPECT_TRUE(startsWith(screen.line(0), " MAIL.DB  \u2265 52 records")) << screen.line(0);
  press(set, screen, {{Key::End}});
  EXPECT_TRUE(startsWith(screen.line(27), "2000000 ")) << screen.all();
  EXPECT_EQ(screen.line(0).find("records 1"), std::string::npos) << "no record numbers until counted";
  EXPECT_EQ(set.onIdle(), Redraw::None);
  records.countKnown = true;  // the background count arrives
  EXPECT_EQ(set.onIdle(), Redraw::Body);
  EXPECT_EQ(set.onIdle(), Redraw::None) << "once";
  set.draw(screen, Redraw::Body);
  EXPECT_TRUE(startsWith(screen.line(0), " MAIL.DB  2000000 records")) << screen.line(0);
  EXPECT_NE(screen.line(0).find("records 1999975-2000000"), std::string::npos) << screen.line(0);
  EXPECT_LT(records.fetched, 500u);
}

TEST(WindowSet, SwitchesWindowsByTabShiftTabAndDigit) {
  FakeScreen screen(12, 80);
  WindowSet set = fiveWindows();
  set.draw(screen, Redraw::All);
  press(set, screen, {{Key::Tab}});
  EXPECT_TRUE(startsWith(screen.line(0), " ZIPCOUNT.DB  4 records")) << screen.line(0);
  EXPECT_NE(screen.line(0).find("window 2/5"), std::string::npos);
  press(set, screen, {{Key::BackTab}, {Key::BackTab}});
  EXPECT_TRUE(startsWith(screen.line(0), " SUMPOSTG.DB  1 record ")) << screen.line(0);
  EXPECT_NE(screen.line(0).find(" record 1  window 5/5"), std::string::npos) << screen.line(0);
  press(set, screen, {Key::character('3')});
  EXPECT_TRUE(startsWith(screen.line(0), " 3DGTZIP.DB  0 records")) << screen.line(0);
  EXPECT_NE(screen.line(0).find("no records"), std::string::npos);
  EXPECT_EQ(set.onKey(Key::character('9')), Redraw::None) << "there is no ninth window";
  EXPECT_EQ(set.current(), 2u);
  // A window keeps its place while another is shown.
  press(set, screen, {Key::character('1'), {Key::PageDown}, {Key::Tab}, {Key::BackTab}});
  EXPECT_TRUE(startsWith(screen.line(2), "9 ")) << screen.all();
}

TEST(WindowSet, ClosesOneWindowOrAll) {
  FakeScreen screen(12, 80);
  WindowSet set = fiveWindows();
  set.draw(screen, Redraw::All);
  press(set, screen, {{Key::Tab}, Key::character('q')});
  EXPECT_EQ(set.size(), 4u);
  EXPECT_TRUE(startsWith(screen.line(0), " 3DGTZIP.DB")) << "the next window takes the closed one's place";
  press(set, screen, {Key::character('4'), {Key::Escape}});
  EXPECT_TRUE(startsWith(screen.line(0), " CATEGORY.DB")) << "closing the last window shows the one before";
  EXPECT_NE(screen.line(0).find("window 3/3"), std::string::npos);
  set.onKey(Key::character('Q'));
  EXPECT_TRUE(set.empty());
}

TEST(WindowSet, LoopRunsUntilTheWindowsAreClosed) {
  FakeScreen screen(12, 80);
  WindowSet set = fiveWindows();
  screen.keys = {{Key::Tab}, {Key::None}, Key::character('x'), Key::character('q'), Key::character('Q'),
                 Key::character('q')};
  runWindows(set, screen);
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(screen.keys.size(), 1u) << "Q ended the loop";

  WindowSet more = fiveWindows();
  screen.keys.clear();
  runWindows(more, screen);  // input ends: every window closes
  EXPECT_TRUE(more.empty());
}

TEST(WindowSet, TooSmallATerminalSaysSoAndResizeRedraws) {
  FakeScreen screen(4, 30);
  WindowSet set = fiveWindows();
  set.draw(screen, Redraw::All);
  EXPECT_EQ(screen.line(0), "Terminal too small");
  screen.resize(3, 10);
  set.draw(screen, set.onKey({Key::Resize}));
  EXPECT_EQ(screen.line(0), "Terminal t");
  EXPECT_EQ(set.onKey({Key::PageDown}), Redraw::None) << "nothing to scroll on a screen that shows no window";
  set.draw(screen, set.onKey(Key::character('2')));  // switching works, the warning stays
  EXPECT_EQ(screen.line(0), "Terminal t");
  set.draw(screen, set.onKey(Key::character('1')));

  screen.resize(8, 40);
  set.draw(screen, set.onKey({Key::Resize}));
  EXPECT_TRUE(startsWith(screen.line(0), " MAIL.DB")) << screen.all();
  EXPECT_TRUE(startsWith(screen.line(2), "1 ")) << screen.all();
  EXPECT_TRUE(startsWith(screen.line(5), "4 ")) << screen.all();  // four record rows
  EXPECT_EQ(screen.line(6), "Tab/S-Tab/1-9 window  Up Down PgUp PgDn");
  EXPECT_EQ(screen.line(7), "Removing Temporary Tables");

  screen.resize(20, 40);
  set.draw(screen, set.onKey({Key::Resize}));
  set.draw(screen, set.onKey({Key::PageDown}));
  EXPECT_TRUE(startsWith(screen.line(2), "17 ")) << screen.all();
  EXPECT_TRUE(startsWith(screen.line(17), "32 ")) << screen.all();
  EXPECT_EQ(screen.line(19), "Removing Temporary Tables");
}

// The columns keep the widths they open with, whatever comes into view:
// an alpha field's width, a number's widest value at the table's two ends;
// a wider value further in is cut with a mark, not widening its column.
TEST(WindowSet, ColumnsKeepTheirWidthsWhilePaging) {
  auto source = std::make_unique<MemorySource>(1000, Schema{{"N", FieldType::alpha(8)}, {"Amt", FieldType::number()}});
  source->cellsOf[150] = {"151", "123456789"};
  std::vector<std::unique_ptr<TableWindow>> windows;
  windows.push_back(std::make_unique<TableWindow>("T.DB", std::move(source)));
  WindowSet set(std::move(windows), "");
  FakeScreen screen(12, 80);  // 8 record rows
  set.draw(screen, Redraw::All);
  const std::string headings = "N       |  Amt";  // "v1000", the last record's, is the widest Amt
  auto columnsStay = [&](const std::string& after) {
    EXPECT_EQ(screen.line(1), headings) << after;
    for (int row = 2; row < 10; ++row) EXPECT_EQ(screen.line(row).find('|'), 8u) << after << "\n" << screen.all();
  };
  columnsStay("opening");
  EXPECT_EQ(screen.line(2), "1       |   v1");
  press(set, screen, {{Key::PageDown}, {Key::PageDown}, {Key::PageDown}});
  columnsStay("PgDn");
  for (int i = 0; i < 15; ++i) press(set, screen, {{Key::PageDown}});
  EXPECT_EQ(screen.line(8), "151     |1234\u2026") << "cut, and marked as cut";
  columnsStay("a wide value in view");
  press(set, screen, {{Key::End}});
  EXPECT_EQ(screen.line(9), "1000    |v1000");
  columnsStay("End");
  press(set, screen, {{Key::Home}});
  columnsStay("Home");
}

TEST(WindowSet, ScrollsColumnsLeftAndRight) {
  Schema wide;
  for (int i = 1; i <= 6; ++i) wide.push_back({"Field" + std::to_string(i), FieldType::alpha(6)});
  std::vector<std::unique_ptr<TableWindow>> windows;
  windows.push_back(window("WIDE.DB", 3, wide));
  WindowSet set(std::move(windows), "");
  FakeScreen screen(8, 30);
  set.draw(screen, Redraw::All);
  EXPECT_EQ(screen.line(1), "Field1|Field2|Field3|Field4|Fi");
  press(set, screen, {{Key::Right}});
  EXPECT_EQ(screen.line(1), "Field2|Field3|Field4|Field5|Fi");
  EXPECT_TRUE(startsWith(screen.line(2), "v1    |v1")) << screen.all();
  press(set, screen, {{Key::Right}, {Key::Right}});
  EXPECT_EQ(screen.line(1), "Field3|Field4|Field5|Field6");
  EXPECT_EQ(set.onKey({Key::Right}), Redraw::None) << "the last column is on screen";
  press(set, screen, {{Key::Left}, {Key::Left}, {Key::Left}});
  EXPECT_EQ(screen.line(1), "Field1|Field2|Field3|Field4|Fi");
  EXPECT_EQ(set.onKey({Key::Left}), Redraw::None);
}

}  // namespace
}  // namespace dbhost::ui

// One table window: a table's title, its field names as headings and the
// records in view, scrolled by records (up and down) and by columns (left
// and right). The columns keep the widths they have when the window opens
// (column_layout.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/column_layout.h"
#include "ui/record_buffer.h"
#include "ui/record_source.h"
#include "ui/screen.h"

namespace dbhost::ui {

// What a key asks to be drawn again.
enum class Redraw {
  None,  // nothing changed
  Body,  // the title, the headings and the records
  All,   // everything, from a cleared screen
};

class TableWindow {
 public:
  // The records at either end of the table whose values set the column
  // widths (see column_layout.h).
  static constexpr std::size_t kSampleRecords = 100;

  // `name` is the table's name as the title shows it ("MAIL.DB"). Reads the
  // sample that fixes the column widths. Throws dbhost::Error when the
  // table cannot be read.
  TableWindow(std::string name, std::unique_ptr<RecordSource> source);

  const std::string& name() const { return name_; }

  // Sets the area: `recordRows` (>= 1) records of `cols` (>= 1) columns.
  // Fetches what comes into view.
  void setArea(int recordRows, int cols);

  // Handles a scroll key (Up, Down, PageUp, PageDown, Home, End, Left,
  // Right); returns Redraw::None for a key it does not use or that changes
  // nothing. REQUIRES: setArea was called.
  Redraw onKey(const Key& key);

  // The title: "MAIL.DB  3214 records", "SUMPOSTG.DB  1 record" ("≥ 120
  // records" while the count is not known yet).
  std::string title() const;
  // Where the screen is: "records 1-37", "record 1" when one is on screen
  // (empty while the numbers are not known, "no records" for an empty table).
  std::string position() const;

  // Draws the headings on `row` and the records on the `recordRows` rows
  // below it, each line `cols` wide. REQUIRES: setArea(recordRows, cols).
  void draw(Screen& screen, int row) const;

  // True when the record count became known since the last call.
  bool countArrived();

  // The records on screen; for tests.
  std::span<const Row> visible() const { return buffer_.visible(); }

 private:
  std::int64_t topPosition() const;  // of the top record on screen (min() when none)
  std::string line(const std::vector<std::string>& cells) const;

  std::string name_;
  std::unique_ptr<RecordSource> source_;
  RecordBuffer buffer_;
  ColumnLayout layout_;
  std::vector<std::string> headings_;
  int recordRows_ = 0;
  int cols_ = 0;
  std::size_t left_ = 0;  // first column on screen
  bool countKnown_ = false;
};

}  // namespace dbhost::ui

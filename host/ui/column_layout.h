// The widths of a window's columns, fixed for the window's life.
//
// A column is as wide as its heading or its values need, whichever is more,
// but never wider than kMaxWidth. What the values need is known once, when
// the window opens: an alpha field's width (no value is longer), the form of
// a date or a logical, and for every field the widest value of a sample of
// the table's records (numbers and money have no width of their own; a wide
// character takes two columns). The widths never change while the user
// scrolls, so the columns stay put; a later value wider than its column is
// shown cut, ending in a mark (fitCell).
#pragma once

#include <span>
#include <vector>

#include "dbhost/field_type.h"
#include "ui/record_source.h"

namespace dbhost::ui {

class ColumnLayout {
 public:
  static constexpr int kMaxWidth = 40;
  static constexpr int kGap = 1;  // columns between two columns ("|")

  // The layout of `schema`'s fields, widened to fit the values of `sample`
  // (each row's cells printable, in the schema's order).
  ColumnLayout(const Schema& schema, std::span<const Row> sample);

  int width(std::size_t column) const { return widths_[column]; }
  std::size_t size() const { return widths_.size(); }

  // Whether column `column` is shown right-aligned (numbers, money).
  bool alignRight(std::size_t column) const { return right_[column]; }

  // How many columns from `first` on fit fully into `cols` screen columns
  // (at least one when any is left, which is then cut).
  std::size_t fitting(std::size_t first, int cols) const;

 private:
  std::vector<int> widths_;
  std::vector<bool> right_;
};

}  // namespace dbhost::ui

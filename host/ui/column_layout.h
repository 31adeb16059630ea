// The widths of a window's columns.
//
// A column is as wide as its heading, widened to the widest value seen on
// screen, but never wider than its field can hold (an alpha field's width)
// or than kMaxWidth. Widths only grow while the window is open, so columns
// stay put while the user scrolls.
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

  explicit ColumnLayout(const Schema& schema);

  // Widens the columns to fit `rows`.
  void fit(std::span<const Row> rows);

  int width(std::size_t column) const { return widths_[column]; }
  std::size_t size() const { return widths_.size(); }

  // Whether column `column` is shown right-aligned (numbers, money).
  bool alignRight(std::size_t column) const { return right_[column]; }

  // How many columns from `first` on fit fully into `cols` screen columns
  // (at least one when any is left, which is then cut).
  std::size_t fitting(std::size_t first, int cols) const;

 private:
  std::vector<int> widths_;
  std::vector<int> limits_;
  std::vector<bool> right_;
};

}  // namespace dbhost::ui

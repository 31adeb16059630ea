#include "ui/column_layout.h"

#include <algorithm>

#include "ui/text_width.h"

namespace dbhost::ui {

namespace {

// The widest a value of `type` can need on screen.
int limitOf(const FieldType& type) {
  switch (type.kind) {
    case TypeKind::Alpha: return std::min(type.width, ColumnLayout::kMaxWidth);
    case TypeKind::Date: return 10;
    case TypeKind::Logical: return 5;
    default: return 24;
  }
}

}  // namespace

ColumnLayout::ColumnLayout(const Schema& schema) {
  for (const auto& field : schema) {
    const int heading = std::min(displayWidth(field.name), kMaxWidth);
    limits_.push_back(std::max(heading, limitOf(field.type)));
    widths_.push_back(std::max(1, heading));
    right_.push_back(field.type.isNumeric());
  }
}

void ColumnLayout::fit(std::span<const Row> rows) {
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < widths_.size() && c < row.cells.size(); ++c) {
      const int w = std::min(displayWidth(row.cells[c]), limits_[c]);
      widths_[c] = std::max(widths_[c], w);
    }
  }
}

std::size_t ColumnLayout::fitting(std::size_t first, int cols) const {
  std::size_t n = 0;
  int used = 0;
  for (std::size_t c = first; c < widths_.size(); ++c) {
    const int need = (n == 0 ? 0 : kGap) + widths_[c];
    if (used + need > cols) break;
    used += need;
    ++n;
  }
  if (n == 0 && first < widths_.size()) n = 1;
  return n;
}

}  // namespace dbhost::ui

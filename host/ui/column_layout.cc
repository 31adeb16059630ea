#include "ui/column_layout.h"

#include <algorithm>

#include "ui/text_width.h"

namespace dbhost::ui {

namespace {

// The columns every value of `type` fits in, as far as the type tells.
int typeWidth(const FieldType& type) {
  switch (type.kind) {
    case TypeKind::Alpha: return type.width;
    case TypeKind::Date: return 10;    // 2024-01-31
    case TypeKind::Logical: return 5;  // False
    default: return 1;                 // numbers: from the sample
  }
}

}  // namespace

ColumnLayout::ColumnLayout(const Schema& schema, std::span<const Row> sample) {
  for (const auto& field : schema) {
    widths_.push_back(std::max({1, displayWidth(field.name), typeWidth(field.type)}));
    right_.push_back(field.type.isNumeric());
  }
  for (const auto& row : sample) {
    for (std::size_t c = 0; c < widths_.size() && c < row.cells.size(); ++c) {
      widths_[c] = std::max(widths_[c], displayWidth(row.cells[c]));
    }
  }
  for (int& width : widths_) width = std::min(width, kMaxWidth);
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

#include "ui/table_window.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "common/counted.h"
#include "ui/text_width.h"

namespace dbhost::ui {

namespace {

// The records the column widths are taken from: the table's first and last
// TableWindow::kSampleRecords (all of a smaller table).
std::vector<Row> sampleOf(RecordSource& source) {
  std::vector<Row> sample = source.next(std::nullopt, TableWindow::kSampleRecords);
  if (sample.size() == TableWindow::kSampleRecords) {
    std::vector<Row> last = source.previous(std::nullopt, TableWindow::kSampleRecords);
    sample.insert(sample.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
  }
  return sample;
}

}  // namespace

TableWindow::TableWindow(std::string name, std::unique_ptr<RecordSource> source)
    : name_(printable(name)),
      source_(std::move(source)),
      buffer_(*source_),
      layout_(source_->schema(), sampleOf(*source_)) {
  for (const auto& field : source_->schema()) headings_.push_back(printable(field.name));
}

std::int64_t TableWindow::topPosition() const {
  const auto rows = buffer_.visible();
  return rows.empty() ? std::numeric_limits<std::int64_t>::min() : rows.front().pos;
}

void TableWindow::setArea(int recordRows, int cols) {
  assert(recordRows >= 1 && cols >= 1);
  if (recordRows != recordRows_) {
    recordRows_ = recordRows;
    buffer_.setVisible(static_cast<std::size_t>(recordRows));
  }
  cols_ = cols;
}

Redraw TableWindow::onKey(const Key& key) {
  assert(recordRows_ >= 1);
  const std::int64_t firstBefore = topPosition();
  const std::size_t leftBefore = left_;
  const auto page = static_cast<std::int64_t>(recordRows_);
  switch (key.kind) {
    case Key::Up: buffer_.scroll(-1); break;
    case Key::Down: buffer_.scroll(1); break;
    case Key::PageUp: buffer_.scroll(-page); break;
    case Key::PageDown: buffer_.scroll(page); break;
    case Key::Home: buffer_.home(); break;
    case Key::End: buffer_.end(); break;
    case Key::Left:
      if (left_ > 0) --left_;
      break;
    case Key::Right:
      if (left_ + layout_.fitting(left_, cols_) < layout_.size()) ++left_;
      break;
    default: return Redraw::None;
  }
  return (topPosition() != firstBefore || left_ != leftBefore) ? Redraw::Body : Redraw::None;
}

std::string TableWindow::title() const {
  if (auto total = buffer_.count()) return name_ + "  " + counted(*total, "record");
  return name_ + "  \u2265 " + counted(buffer_.knownAtLeast(), "record");
}

std::string TableWindow::position() const {
  const auto rows = buffer_.visible();
  if (rows.empty()) return "no records";
  const auto top = buffer_.topNumber();
  if (!top) return {};
  if (rows.size() == 1) return "record " + std::to_string(*top);
  return "records " + std::to_string(*top) + "-" + std::to_string(*top + static_cast<std::int64_t>(rows.size()) - 1);
}

bool TableWindow::countArrived() {
  if (countKnown_ || !buffer_.count()) return false;
  countKnown_ = true;
  return true;
}

std::string TableWindow::line(const std::vector<std::string>& cells) const {
  std::string out;
  // Columns from the first on screen while there is room; the last one
  // shown may be cut at the screen's edge.
  int used = 0;
  for (std::size_t c = left_; c < cells.size() && used < cols_; ++c) {
    if (c > left_) {
      out += '|';
      ++used;
    }
    out += padWidth(fitCell(cells[c], layout_.width(c)), layout_.width(c), layout_.alignRight(c));
    used += layout_.width(c);
  }
  return padWidth(out, cols_);
}

void TableWindow::draw(Screen& screen, int row) const {
  screen.put(row, 0, line(headings_), Attr::Heading);
  const auto rows = buffer_.visible();
  const std::string blank(static_cast<std::size_t>(cols_), ' ');
  for (int i = 0; i < recordRows_; ++i) {
    const auto index = static_cast<std::size_t>(i);
    screen.put(row + 1 + i, 0, index < rows.size() ? line(rows[index].cells) : blank, Attr::Normal);
  }
}

}  // namespace dbhost::ui

#include "ui/record_buffer.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace dbhost::ui {

RecordBuffer::RecordBuffer(RecordSource& source) : source_(source) {}

void RecordBuffer::setVisible(std::size_t rows) {
  assert(rows >= 1);
  const bool first = visible_ == 0;
  visible_ = rows;
  if (first) {
    home();
  } else {
    settle();
  }
}

void RecordBuffer::home() {
  rows_.clear();
  top_ = 0;
  atStart_ = true;
  atEnd_ = false;
  firstIndex_ = 0;
  backFromEnd_.reset();
  fetchDown(visible_ * 2);
  settle();
}

void RecordBuffer::end() {
  rows_.clear();
  top_ = 0;
  atStart_ = false;
  atEnd_ = true;
  firstIndex_.reset();
  backFromEnd_ = 0;
  fetchUp(visible_ * 2);
  top_ = rows_.size() > visible_ ? rows_.size() - visible_ : 0;
  settle();
}

void RecordBuffer::scroll(std::int64_t delta) {
  if (delta > 0) {
    const auto d = static_cast<std::size_t>(delta);
    const std::size_t want = top_ + d + visible_;
    if (want > rows_.size() && !atEnd_) fetchDown(want - rows_.size() + visible_);
    top_ += std::min(d, rows_.size() - top_);
  } else if (delta < 0) {
    const auto d = static_cast<std::size_t>(-delta);
    if (d > top_ && !atStart_) fetchUp(d - top_ + visible_);
    top_ -= std::min(d, top_);
  }
  settle();
}

void RecordBuffer::fetchDown(std::size_t n) {
  std::optional<std::int64_t> after;
  if (!rows_.empty()) after = rows_.back().pos;
  std::vector<Row> got = source_.next(after, n);
  const std::size_t k = got.size();
  for (auto& row : got) rows_.push_back(std::move(row));
  if (backFromEnd_) *backFromEnd_ = std::max<std::int64_t>(0, *backFromEnd_ - static_cast<std::int64_t>(k));
  if (k < n || (backFromEnd_ && *backFromEnd_ == 0)) {
    atEnd_ = true;
    backFromEnd_ = 0;
  }
}

void RecordBuffer::fetchUp(std::size_t n) {
  std::optional<std::int64_t> before;
  if (!rows_.empty()) before = rows_.front().pos;
  std::vector<Row> got = source_.previous(before, n);
  const std::size_t k = got.size();
  rows_.insert(rows_.begin(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
  top_ += k;
  if (firstIndex_) *firstIndex_ = std::max<std::int64_t>(0, *firstIndex_ - static_cast<std::int64_t>(k));
  if (k < n || (firstIndex_ && *firstIndex_ == 0)) {
    atStart_ = true;
    firstIndex_ = 0;
  }
}

void RecordBuffer::settle() {
  if (top_ + visible_ > rows_.size() && !atEnd_) fetchDown(top_ + visible_ - rows_.size() + visible_);
  if (top_ + visible_ > rows_.size()) {
    // At the table's end: show a full last screen where the table has one.
    const std::size_t missing = top_ + visible_ - rows_.size();
    if (missing > top_ && !atStart_) fetchUp(missing - top_);
    top_ = rows_.size() > visible_ ? rows_.size() - visible_ : 0;
  }
  trim();
}

void RecordBuffer::trim() {
  const std::size_t cap = visible_ * kScreens;
  if (rows_.size() <= cap) return;
  // Keep a screen above the top where there is one, then drop the far end.
  std::size_t excess = rows_.size() - cap;
  const std::size_t frontSpare = top_ > visible_ ? top_ - visible_ : 0;
  const std::size_t front = std::min(excess, frontSpare);
  if (front > 0) {
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(front));
    top_ -= front;
    atStart_ = false;
    if (firstIndex_) *firstIndex_ += static_cast<std::int64_t>(front);
    excess -= front;
  }
  if (excess > 0) {
    rows_.erase(rows_.end() - static_cast<std::ptrdiff_t>(excess), rows_.end());
    atEnd_ = false;
    if (backFromEnd_) *backFromEnd_ += static_cast<std::int64_t>(excess);
  }
}

std::span<const Row> RecordBuffer::visible() const {
  if (top_ >= rows_.size()) return {};
  const std::size_t n = std::min(visible_, rows_.size() - top_);
  return std::span<const Row>(rows_).subspan(top_, n);
}

std::optional<std::int64_t> RecordBuffer::count() const {
  if (auto counted = source_.count()) return counted;
  if (firstIndex_ && atEnd_) return *firstIndex_ + static_cast<std::int64_t>(rows_.size());
  return std::nullopt;
}

std::optional<std::int64_t> RecordBuffer::topNumber() const {
  if (firstIndex_) return *firstIndex_ + static_cast<std::int64_t>(top_) + 1;
  if (backFromEnd_) {
    if (auto total = count()) {
      return *total - *backFromEnd_ - static_cast<std::int64_t>(rows_.size()) + static_cast<std::int64_t>(top_) + 1;
    }
  }
  return std::nullopt;
}

std::int64_t RecordBuffer::knownAtLeast() const {
  if (auto total = count()) return *total;
  std::int64_t known = static_cast<std::int64_t>(rows_.size());
  if (firstIndex_) known += *firstIndex_;
  if (backFromEnd_) known += *backFromEnd_;
  return known;
}

}  // namespace dbhost::ui

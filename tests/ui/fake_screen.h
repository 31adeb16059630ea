// A Screen in memory for tests: a grid of cells that records what was drawn,
// and a queue of keys. When the keys run out it reports Key::Closed.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/screen.h"
#include "ui/text_width.h"

namespace dbhost::ui::testing {

class FakeScreen : public Screen {
 public:
  FakeScreen(int rows, int cols) { resize(rows, cols); }

  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    cells_.assign(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(cols), " "));
    attrs_.assign(static_cast<size_t>(rows), std::vector<Attr>(static_cast<size_t>(cols), Attr::Normal));
  }

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void clear() override { resize(rows_, cols_); ++clears; }

  void put(int row, int col, std::string_view text, Attr attr) override {
    // The contract of put(): inside the screen, printable, one line.
    ASSERT_GE(row, 0);
    ASSERT_LT(row, rows_);
    ASSERT_GE(col, 0);
    ASSERT_LE(col + displayWidth(text), cols_) << "text wider than the screen: " << text;
    ASSERT_EQ(printable(text), std::string(text));
    size_t pos = 0;
    int c = col;
    while (pos < text.size()) {
      size_t len = 1;
      const auto lead = static_cast<unsigned char>(text[pos]);
      if (lead >= 0xF0) len = 4;
      else if (lead >= 0xE0) len = 3;
      else if (lead >= 0xC0) len = 2;
      const std::string ch(text.substr(pos, len));
      const int w = displayWidth(ch);
      if (w > 0) {
        cells_[static_cast<size_t>(row)][static_cast<size_t>(c)] = ch;
        attrs_[static_cast<size_t>(row)][static_cast<size_t>(c)] = attr;
        if (w == 2 && c + 1 < cols_) cells_[static_cast<size_t>(row)][static_cast<size_t>(c + 1)] = "";
        c += w;
      } else if (c > col) {
        cells_[static_cast<size_t>(row)][static_cast<size_t>(c - 1)] += ch;
      }
      pos += len;
    }
  }

  void refresh() override { ++refreshes; }

  Key readKey() override {
    if (keys.empty()) return {Key::Closed};
    Key key = keys.front();
    keys.pop_front();
    return key;
  }

  // Row `row` as text, trailing blanks dropped.
  std::string line(int row) const {
    std::string out;
    for (const auto& cell : cells_[static_cast<size_t>(row)]) out += cell;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  Attr attr(int row, int col) const { return attrs_[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
  std::string all() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) out += line(r) + "\n";
    return out;
  }

  std::deque<Key> keys;
  int clears = 0;
  int refreshes = 0;

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::vector<Attr>> attrs_;
};

}  // namespace dbhost::ui::testing

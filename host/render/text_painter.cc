#include "render/text_painter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace dbhost::render {

namespace {

constexpr double kColumnsPerInch = 10.0;
constexpr double kInchesPerLine = 0.18;

// One page of text: rows of UTF-8 cells (a cell holds one character).
class Grid {
 public:
  // Puts `text` at `column`, moved right where needed so that it neither
  // overwrites nor touches what an earlier box put on the row: at ten
  // characters to the inch a label can be wider than its box.
  void put(int row, int column, const std::string& text) {
    if (row < 0) return;
    if (static_cast<int>(rows_.size()) <= row) rows_.resize(static_cast<std::size_t>(row) + 1);
    std::vector<std::string>& cells = rows_[static_cast<std::size_t>(row)];
    const int length = static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    for (int clash = lastUsedIn(cells, column - 1, column + length); clash >= 0;
         clash = lastUsedIn(cells, column - 1, column + length)) {
      column = clash + 2;
    }
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = 1;
      while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
      if (column >= 0) {
        if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<std::size_t>(column) + 1, " ");
        cells[static_cast<std::size_t>(column)] = text.substr(i, len);
      }
      ++column;
      i += len;
    }
  }
  void write(std::ostream& out) const {
    std::size_t first = 0, last = rows_.size();
    while (first < last && blank(rows_[first])) ++first;
    while (last > first && blank(rows_[last - 1])) --last;
    for (std::size_t r = first; r < last; ++r) {
      std::string line;
      for (const std::string& cell : rows_[r]) line += cell;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out << line << '\n';
    }
  }

 private:
  // The last column in [from, to) that holds a character, or -1.
  static int lastUsedIn(const std::vector<std::string>& cells, int from, int to) {
    for (int i = std::min(to, static_cast<int>(cells.size())) - 1; i >= std::max(from, 0); --i) {
      if (cells[static_cast<std::size_t>(i)] != " ") return i;
    }
    return -1;
  }
  static bool blank(const std::vector<std::string>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c == " "; });
  }
  std::vector<std::vector<std::string>> rows_;
};

int characters(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

void paintText(const Layout& layout, double leftMargin, std::ostream& out) {
  for (std::size_t p = 0; p < layout.pages.size(); ++p) {
    if (p > 0) out << std::string(static_cast<std::size_t>((layout.pageWidth - 2 * leftMargin) * kColumnsPerInch), '-') << '\n';
    Grid grid;
    for (const Box& box : layout.pages[p].boxes) {
      const int left = static_cast<int>(std::lround((box.x - leftMargin) * kColumnsPerInch));
      const int width = static_cast<int>(std::lround(box.w * kColumnsPerInch));
      int row = static_cast<int>(std::lround(box.y / kInchesPerLine));
      std::size_t from = 0;
      while (from <= box.text.size()) {
        std::size_t to = box.text.find('\n', from);
        if (to == std::string::npos) to = box.text.size();
        std::string line = box.text.substr(from, to - from);
        const int length = characters(line);
        const int room = std::max(0, width - length);
        const int shift = box.align == Align::Left ? 0 : box.align == Align::Center ? room / 2 : room;
        grid.put(row++, left + shift, line);
        from = to + 1;
      }
    }
    grid.write(out);
  }
}

}  // namespace dbhost::render

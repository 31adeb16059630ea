#include "render/text_painter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <string>
#include <string_view>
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
  // `head` is the first line of the object the text belongs to (a label's
  // first line), kept for the row (the latest head of what it holds).
  void put(int row, int column, const std::string& text, int head = -1) {
    if (row < 0) return;
    if (static_cast<int>(rows_.size()) <= row) {
      rows_.resize(static_cast<std::size_t>(row) + 1);
      heads_.resize(rows_.size(), -1);
    }
    heads_[static_cast<std::size_t>(row)] = std::max(heads_[static_cast<std::size_t>(row)], head);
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
  // The row for a line of its own at `row` or below: the first row that
  // holds nothing, past the rows of objects that began at line `line` or
  // before (the labels beside it on a label sheet's row, whose lines it may
  // reach); a blank row is put in ahead of an object that began later (the
  // next row of labels). `inserted` tells whether a row was put in.
  int rowOfItsOwn(int row, int line, bool& inserted) {
    inserted = false;
    for (int r = std::max(row, 0);; ++r) {
      if (r >= static_cast<int>(rows_.size())) return r;
      const auto at = static_cast<std::size_t>(r);
      if (blank(rows_[at])) return r;
      if (heads_[at] > line) {
        rows_.insert(rows_.begin() + r, std::vector<std::string>{});
        heads_.insert(heads_.begin() + r, -1);
        inserted = true;
        return r;
      }
    }
  }

  // Writes the rows from the first that holds a character, or from row
  // `keepFrom` when that is higher up, to the last that holds one.
  void write(std::ostream& out, int keepFrom = -1) const {
    std::size_t first = 0, last = rows_.size();
    while (first < last && blank(rows_[first])) ++first;
    if (keepFrom >= 0 && first < last) first = std::min(first, static_cast<std::size_t>(keepFrom));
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
  std::vector<int> heads_;  // per row: the latest head of what it holds (put)
};

int characters(std::string_view text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

int lineCount(const std::string& text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The grid line of each box of `page`, as the header describes.
std::vector<int> linesOf(const Page& page) {
  constexpr double kSameHeight = 0.01;
  const std::vector<Box>& boxes = page.boxes;
  std::vector<std::size_t> order(boxes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return boxes[a].y < boxes[b].y; });
  const auto absolute = [](const Box& b) { return static_cast<int>(std::lround(b.y / kInchesPerLine)); };
  std::vector<int> line(boxes.size(), 0);
  std::vector<std::size_t> placed;
  // The lowest box placed so far that overlaps `b` from left to right.
  const auto aboveOf = [&](const Box& b) -> const std::size_t* {
    const std::size_t* above = nullptr;
    for (const std::size_t& p : placed) {
      const Box& a = boxes[p];
      if (!(a.x < b.x + b.w && b.x < a.x + a.w) || a.y > b.y - kSameHeight) continue;
      if (above == nullptr || line[p] + lineCount(a.text) > line[*above] + lineCount(boxes[*above].text)) above = &p;
    }
    return above;
  };
  for (std::size_t g = 0; g < order.size();) {
    std::size_t end = g + 1;
    while (end < order.size() && boxes[order[end]].y - boxes[order[g]].y <= kSameHeight) ++end;
    // A box that continues the object above it (the next row of a list, the
    // next line of a label) comes as many lines below it as their distance
    // holds, at least one. Any other box keeps its own place, moved by as
    // much as the box above it was moved; such boxes at one height share
    // the lowest of their lines.
    int heads = 0;
    std::vector<std::size_t> headBoxes;
    for (std::size_t k = g; k < end; ++k) {
      const std::size_t i = order[k];
      const Box& b = boxes[i];
      const std::size_t* above = aboveOf(b);
      if (above == nullptr) {
        headBoxes.push_back(i);
        heads = std::max(heads, absolute(b));
        continue;
      }
      const Box& a = boxes[*above];
      const int below = line[*above] + lineCount(a.text);
      if (a.object == b.object) {
        line[i] = std::max(below, line[*above] + static_cast<int>(std::lround((b.y - a.y) / kInchesPerLine)));
      } else {
        headBoxes.push_back(i);
        heads = std::max(heads, std::max(below, absolute(b) + line[*above] - absolute(a)));
      }
    }
    for (std::size_t i : headBoxes) line[i] = heads;
    for (std::size_t k = g; k < end; ++k) placed.push_back(order[k]);
    g = end;
  }
  return line;
}

}  // namespace

double GridMeasurer::width(std::string_view text, const FontDef&) {
  return static_cast<double>(characters(text)) / kColumnsPerInch;
}

void TextWriter::page(int number, const Page& given) {
  // A label's barcode is its 65 letters on a line of its own, below its
  // label's lines and those of the labels beside it that the letters reach.
  Page page = given;
  for (const BarcodeBox& bars : given.barcodes)
    page.boxes.push_back(Box{1, bars.x, bars.y, kImbLength, kImbFullHeight, FontDef{}, Align::Left, bars.bars, bars.object});
  if (number > 1) out_ << std::string(static_cast<std::size_t>((pageWidth_ - 2 * leftMargin_) * kColumnsPerInch), '-') << '\n';
  Grid grid;
  const std::vector<int> lines = linesOf(page);
  const std::size_t texts = given.boxes.size();  // the boxes before the barcodes
  std::map<std::string, int> heads;               // each object's first line
  for (std::size_t i = 0; i < texts; ++i) {
    auto [at, made] = heads.emplace(page.boxes[i].object, lines[i]);
    if (!made) at->second = std::min(at->second, lines[i]);
  }
  const auto columnOf = [&](const Box& box) { return static_cast<int>(std::lround((box.x - leftMargin_) * kColumnsPerInch)); };
  for (std::size_t i = 0; i < texts; ++i) {
    const Box& box = page.boxes[i];
    const int left = columnOf(box);
    const int width = static_cast<int>(std::lround(box.w * kColumnsPerInch));
    const int head = heads[box.object];
    int row = lines[i];
    std::size_t from = 0;
    while (from <= box.text.size()) {
      std::size_t to = box.text.find('\n', from);
      if (to == std::string::npos) to = box.text.size();
      std::string line = box.text.substr(from, to - from);
      const int length = characters(line);
      const int room = std::max(0, width - length);
      const int shift = box.align == Align::Left ? 0 : box.align == Align::Center ? room / 2 : room;
      grid.put(row++, left + shift, line, head);
      from = to + 1;
    }
  }
  // In the order given, which is label order (across, then down).
  const auto headOf = [&](std::size_t i) {
    const auto at = heads.find(page.boxes[i].object);
    return at == heads.end() ? lines[i] : at->second;
  };
  // A row put in for one moves the lines of those after it that lie below.
  std::vector<int> putIn;  // the rows put in, each where it went then
  for (std::size_t i = texts; i < page.boxes.size(); ++i) {
    int wanted = lines[i];
    for (int at : putIn) wanted += at <= wanted ? 1 : 0;
    bool inserted = false;
    const int row = grid.rowOfItsOwn(wanted, lines[i], inserted);
    if (inserted) putIn.push_back(row);
    grid.put(row, columnOf(page.boxes[i]), page.boxes[i].text, headOf(i));
  }
  const bool keepTop = number == 1 && firstPageTop_ >= 0;
  grid.write(out_, keepTop ? static_cast<int>(std::lround(firstPageTop_ / kInchesPerLine)) : -1);
}

void paintText(const Layout& layout, double leftMargin, std::ostream& out) {
  TextWriter writer(layout.pageWidth, leftMargin, out);
  for (std::size_t p = 0; p < layout.pages.size(); ++p) writer.page(static_cast<int>(p) + 1, layout.pages[p]);
}

}  // namespace dbhost::render

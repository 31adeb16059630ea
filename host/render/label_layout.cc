#include "render/label_layout.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "dbhost/error.h"
#include "render/line_cut.h"

namespace dbhost::render {

namespace {

constexpr double kEpsilon = 1e-6;
constexpr char kEllipsis[] = "\u2026";

}  // namespace

LabelLayout::LabelLayout(const ReportDefinition& definition, const LabelSheet& sheet, int start,
                         TextMeasurer& measurer, PageSink& sink, bool outlines, LabelBarcodes* barcodes)
    : def_(*definition.labels),
      sheet_(sheet),
      measurer_(measurer),
      sink_(sink),
      outlines_(outlines),
      barcodes_(barcodes) {
  assert(definition.isLabels());
  font_ = definition.font(def_.font);
  inset_ = std::max(def_.inset, sheet.markupMargin);
  const int positions = static_cast<int>(sheet.cells.size());
  if (start < 1 || start > positions)
    throw Error("label_start must be a position from 1 to " + std::to_string(positions) + " (the labels of one " +
                sheet.name + " sheet, counted across then down), not " + std::to_string(start));
  if (sheet.labelWidth <= 2 * inset_ || sheet.labelHeight <= 2 * inset_)
    throw Error("the labels of " + sheet.name + " are too small for an inset of " + std::to_string(inset_) + " in");
  if (barcodes_ != nullptr) checkBarcodeFits(sheet, inset_, def_.lineSpacing * def_.minFontSize / 72.0);
  next_ = start - 1;
  if (outlines_) {
    page_.outlines = sheet.cells;
    page_.outlineRadius = sheet.cornerRadius;
  }
}

void LabelLayout::add(const std::vector<Value>& record) {
  if (next_ == static_cast<int>(sheet_.cells.size())) {
    sink_.page(++pages_, page_);
    page_.boxes.clear();
    page_.barcodes.clear();
    pending_ = false;
    next_ = 0;
  }
  place(sheet_.cells[static_cast<std::size_t>(next_)], next_ + 1, composeLabelLines(def_, record),
        barcodes_ != nullptr ? barcodes_->next(record) : std::nullopt);
  ++next_;
  pending_ = true;
}

int LabelLayout::finish() {
  if (pending_) {
    sink_.page(++pages_, page_);
    page_.boxes.clear();
    page_.barcodes.clear();
    pending_ = false;
  }
  return pages_;
}

void LabelLayout::place(const Rect& cell, int position, std::vector<std::string> lines, std::optional<BarcodeBox> bars) {
  if (lines.empty()) return;
  const double width = cell.width - 2 * inset_;
  // A barcode takes its band of the label's height from the lines.
  const double band = bars ? kImbBand : 0;
  const double height = cell.height - 2 * inset_ - band;
  const double base = font_.sizePt;
  // The size at which the widest line and all the lines fit, measured at
  // the definition's size (widths grow with the size).
  double widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, measurer_.width(line, font_));
  double size = base;
  if (widest > width + kEpsilon) size = std::min(size, base * width / widest);
  const double perLine = def_.lineSpacing / 72.0;  // inches per point of size
  size = std::min(size, height / (perLine * static_cast<double>(lines.size())));
  if (size < base) size = std::floor(size * 2 + kEpsilon) / 2;
  size = std::max(size, def_.minFontSize);
  FontDef font = font_;
  font.sizePt = size;
  const double lineHeight = perLine * size;
  // Lines that do not fit the height at the smallest size are left out.
  const auto fitting = static_cast<std::size_t>(std::max(1.0, std::floor(height / lineHeight + kEpsilon)));
  bool measured = size == base && widest <= width + kEpsilon;  // every line fits as it is
  if (lines.size() > fitting) {
    lines.resize(fitting);
    lines.back() += kEllipsis;
    measured = false;
  }
  const double block = lineHeight * static_cast<double>(lines.size());
  double y = cell.top + inset_ + std::max(0.0, (height - block) / 2);
  const std::string object = "label " + std::to_string(position);
  const bool above = bars && barcodes_->above();
  if (bars) {
    bars->x = cell.left + inset_;
    bars->object = object;
  }
  if (above) {
    bars->y = y;
    page_.barcodes.push_back(std::move(*bars));
    y += band;
  }
  for (const std::string& line : lines) {
    page_.boxes.push_back(
        Box{pages_ + 1, cell.left + inset_, y, width, lineHeight, font, Align::Left, measured ? line : cutWithEllipsis(line, width, font, measurer_), object});
    y += lineHeight;
  }
  if (bars && !above) {
    bars->y = y + kImbClearance;
    page_.barcodes.push_back(std::move(*bars));
  }
}

}  // namespace dbhost::render

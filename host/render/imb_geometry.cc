/*
 * Turns bar letters into rectangles in inches, y growing downwards, one pitch apart from the box's
 * left edge.
 */
#include "render/imb_geometry.h"

#include <cassert>

namespace dbhost::render {

double imbBarTop(char bar) {
  assert(bar == 'F' || bar == 'A' || bar == 'D' || bar == 'T');
  // D and T bars start 0.0485 in down, where the tracker begins.
  return bar == 'F' || bar == 'A' ? 0.0 : kImbExtenderHeight;
}

double imbBarHeight(char bar) {
  assert(bar == 'F' || bar == 'A' || bar == 'D' || bar == 'T');
  if (bar == 'F') return kImbFullHeight;
  if (bar == 'T') return kImbTrackerHeight;
  // A and D both come to 0.048 + 0.0485 = 0.0965 in; only their tops differ.
  return kImbTrackerHeight + kImbExtenderHeight;
}

std::array<Rect, 65> imbBarRects(const BarcodeBox& box) {
  assert(box.bars.size() == 65);
  std::array<Rect, 65> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char bar = box.bars[i];
    out[i] = Rect{box.x + static_cast<double>(i) * kImbPitch, box.y + imbBarTop(bar), kImbBarWidth, imbBarHeight(bar)};
  }
  return out;
}

}  // namespace dbhost::render

// Where the bars of an Intelligent Mail barcode stand, as the postal
// service's barcode standard (USPS-B-3200) gives them, for every painter:
//
//   pitch        1/22 in (22 bars to the inch; the standard allows 20 to 24)
//   bar width    0.020 in (0.015 to 0.025)
//   full bar     0.145 in high (0.125 to 0.165): F
//   tracker      0.048 in high (0.039 to 0.057), centred on the full bar's middle: T
//   ascender     from the full bar's top to the tracker's foot, 0.0965 in: A
//   descender    from the tracker's top to the full bar's foot, 0.0965 in: D
//
// so a barcode is 64 pitches and a bar, 2.929 in long (the standard:
// 2.667 to 3.225), and 0.145 in high. On a label it is kept kImbClearance
// from the address block (the standard's clear zone above and below
// is 0.028 in) and stands inside the label's inset.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "render/report_definition.h"

namespace dbhost::render {

inline constexpr double kImbPitch = 1.0 / 22;
inline constexpr double kImbBarWidth = 0.020;
inline constexpr double kImbFullHeight = 0.145;
inline constexpr double kImbTrackerHeight = 0.048;
inline constexpr double kImbExtenderHeight = (kImbFullHeight - kImbTrackerHeight) / 2;  // above or below the tracker
inline constexpr double kImbLength = 64 * kImbPitch + kImbBarWidth;
inline constexpr double kImbClearance = 0.04;
// The height a barcode takes from a label's address block.
inline constexpr double kImbBand = kImbFullHeight + kImbClearance;

// One barcode on a page: its top-left corner (inches from the paper's
// top-left), its 65 bar letters and the label it belongs to.
struct BarcodeBox {
  double x = 0, y = 0;
  std::string bars;    // F, A, D or T, left to right; empty: the painter encodes the codes
  std::string object;  // "label 7", as the label's text boxes
  std::string tracking, routing;  // the codes the bars encode
};

// The top of a bar of kind `bar` below the barcode's top, and its height.
// REQUIRES: bar is F, A, D or T.
double imbBarTop(char bar);
double imbBarHeight(char bar);

// The 65 bars of `box` as rectangles, in inches from the paper's top-left.
// REQUIRES: box.bars holds 65 of F, A, D and T.
std::array<Rect, 65> imbBarRects(const BarcodeBox& box);

}  // namespace dbhost::render

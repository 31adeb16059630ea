#include "render/page_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

constexpr double kMinDpi = 1, kMaxDpi = 1200;
constexpr double kMaxPixels = 32767;

}  // namespace

void checkPngResolution(double dpi, double width, double height) {
  char text[200];
  if (!(dpi >= kMinDpi && dpi <= kMaxDpi)) {
    std::snprintf(text, sizeof text, "--dpi %g is out of range: PNG pages are made at %g to %g dpi", dpi, kMinDpi, kMaxDpi);
    throw Error(text);
  }
  const double longest = std::max(width, height);
  if (longest * dpi > kMaxPixels) {
    std::snprintf(text, sizeof text,
                  "--dpi %g is too fine for pages of %g x %g in: a PNG page is at most %g pixels a side (at most %g dpi here)",
                  dpi, width, height, kMaxPixels, std::floor(kMaxPixels / longest));
    throw Error(text);
  }
}

std::filesystem::path pngPagePath(const std::filesystem::path& base, int page) {
  std::filesystem::path file = base;
  file.replace_filename(base.stem().string() + "-" + std::to_string(page) + ".png");
  return file;
}

}  // namespace dbhost::render

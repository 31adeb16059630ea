// Paints a layout as PNG images, one file per page, on white.
#pragma once

#include <filesystem>
#include <cstddef>

#include "file/file_system.h"
#include "render/pango_text.h"
#include "render/report_layout.h"

namespace dbhost::render {

// The file of page `page` (1-based) for output `base`: "sum.png" ->
// "sum-1.png", "sum-2.png", ...
std::filesystem::path pngPagePath(const std::filesystem::path& base, int page);

// Writes page `page` (0-based) of `layout` to `out` at `dpi` dots per inch.
// REQUIRES: page < layout.pages.size().
// Throws dbhost::Error for a dpi out of 1 to 1200, or when cairo or the
// file fails.
void paintPngPage(const Layout& layout, PangoText& text, double dpi, std::size_t page, file::OutputFile& out);

}  // namespace dbhost::render

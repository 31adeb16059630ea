// Paints a layout as PNG images, one file per page, on white.
#pragma once

#include <filesystem>
#include <vector>

#include "render/pango_text.h"
#include "render/report_layout.h"

namespace dbhost::render {

// The file of page `page` (1-based) for output `base`: "sum.png" ->
// "sum-1.png", "sum-2.png", ...
std::filesystem::path pngPagePath(const std::filesystem::path& base, int page);

// Writes page i of `layout` to files[i] at `dpi` dots per inch.
// REQUIRES: files.size() == layout.pages.size(), dpi > 0.
// Throws dbhost::Error naming the file when cairo fails.
void paintPng(const Layout& layout, PangoText& text, double dpi, const std::vector<std::filesystem::path>& files);

}  // namespace dbhost::render

// Paints a layout as PNG images, one file per page, on white.
#pragma once

#include <filesystem>
#include <vector>

#include "file/file_system.h"
#include "render/pango_text.h"
#include "render/report_layout.h"

namespace dbhost::render {

// The file of page `page` (1-based) for output `base`: "sum.png" ->
// "sum-1.png", "sum-2.png", ...
std::filesystem::path pngPagePath(const std::filesystem::path& base, int page);

// Writes page i of `layout` to files[i] at `dpi` dots per inch.
// REQUIRES: files.size() == layout.pages.size().
// Throws dbhost::Error for a dpi out of 1 to 1200, or when cairo or a file
// fails.
void paintPng(const Layout& layout, PangoText& text, double dpi, const std::vector<file::OutputFile*>& files);

}  // namespace dbhost::render

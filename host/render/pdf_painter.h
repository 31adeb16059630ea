// Paints a layout as a PDF file: one page per layout page, fonts embedded
// (cairo embeds the subsets used).
#pragma once

#include <filesystem>

#include "dbhost/value.h"
#include "render/pango_text.h"
#include "render/report_layout.h"

namespace dbhost::render {

// Writes `layout` to `file` through `text`. The document's creation date is
// `created` (midnight UTC), so that two renderings on one day give the same
// file. Throws dbhost::Error naming the file when cairo fails.
void paintPdf(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file);

}  // namespace dbhost::render

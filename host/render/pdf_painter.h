// Paints a layout as a PDF file: one page per layout page, fonts embedded
// (cairo embeds the subsets used).
#pragma once

#include <filesystem>

#include "dbhost/value.h"
#include "file/file_system.h"
#include "render/pango_text.h"
#include "render/report_layout.h"

namespace dbhost::render {

// Writes `layout` to `out` through `text`. The document's creation date is
// `created` (midnight UTC), so that two renderings on one day give the same
// file. Throws dbhost::Error when cairo or the file fails; `out` then holds
// an incomplete document.
void paintPdf(const Layout& layout, PangoText& text, Date created, file::OutputFile& out);

// As paintPdf(), into a file made anew beside `file` and put in its place
// when complete (file::StagedFile): on failure `file` is as it was.
void paintPdfFile(const Layout& layout, PangoText& text, Date created, const std::filesystem::path& file);

}  // namespace dbhost::render

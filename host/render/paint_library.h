// Loads the painting library (libdbhost_paint, see page_painter.h) the first
// time something is painted in real fonts, and makes painters from it.
//
// The library is looked for beside libdbhost itself (where the build puts
// it) and then in the folder "dbhost" beside libdbhost (where the install
// puts it: LIBDIR/dbhost), so that an install moved to another prefix still
// finds its own. It is never unloaded: cairo, pango and fontconfig keep
// state of their own that must outlive any one print.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "render/page_painter.h"

namespace dbhost::render {

// The places the painting library is looked for, in order.
std::vector<std::filesystem::path> paintLibraryPlaces();

// A painter from the first of `places` that exists (paintLibraryPlaces() by
// default). Throws dbhost::Error, in words for the person printing, when
// none exists, when it cannot be loaded (a library it needs is missing),
// when it is not this build's painting library, or when there are no fonts.
std::unique_ptr<PagePainter> loadPagePainter(TextSetting setting);
std::unique_ptr<PagePainter> loadPagePainter(TextSetting setting, const std::vector<std::filesystem::path>& places);

}  // namespace dbhost::render

#include "render/paint_library.h"

#include <dlfcn.h>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

namespace fs = std::filesystem;

// The folder of the libdbhost this code was loaded from.
fs::path hostLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&hostLibraryFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return fs::path(info.dli_fname).parent_path();
}

std::string listed(const std::vector<fs::path>& places) {
  std::string out;
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) out += i + 1 == places.size() ? " or " : ", ";
    out += places[i].string();
  }
  return out;
}

constexpr const char* kTextStillWorks = "text output (--format text) still works";

}  // namespace

std::vector<fs::path> paintLibraryPlaces() {
  const fs::path folder = hostLibraryFolder();
  if (folder.empty()) return {};
  return {folder / DBHOST_PAINT_LIBRARY, folder / "dbhost" / DBHOST_PAINT_LIBRARY};
}

std::unique_ptr<PagePainter> loadPagePainter(TextSetting setting) {
  return loadPagePainter(setting, paintLibraryPlaces());
}

std::unique_ptr<PagePainter> loadPagePainter(TextSetting setting, const std::vector<fs::path>& places) {
  const fs::path* found = nullptr;
  for (const fs::path& place : places) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) {
      found = &place;
      break;
    }
  }
  if (found == nullptr)
    throw Error("printing PDF or PNG needs the painting library " DBHOST_PAINT_LIBRARY ", which is not installed (looked for " +
                listed(places) + "): install dbhost again; " + kTextStillWorks);
  // Never unloaded (RTLD_NODELETE): the fonts and caches cairo and pango
  // keep stay valid for the next print, and a second load is only a lookup.
  void* library = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* why = dlerror();
    throw Error("the painting library " + found->string() + " cannot be loaded (" + (why ? why : "unknown reason") +
                "): printing PDF or PNG needs it and the libraries it uses (cairo, pango, fontconfig); " +
                kTextStillWorks);
  }
  auto factory = reinterpret_cast<PagePainterFactory>(dlsym(library, kPagePainterFactory));
  dlclose(library);
  if (factory == nullptr)
    throw Error(found->string() + " is not the painting library of this dbhost (it comes from another build), " +
                "which printing PDF or PNG needs: install dbhost again; " + kTextStillWorks);
  return std::unique_ptr<PagePainter>(factory(setting));
}

}  // namespace dbhost::render

#include "render/page_painter.h"

namespace dbhost::render {

std::filesystem::path pngPagePath(const std::filesystem::path& base, int page) {
  std::filesystem::path file = base;
  file.replace_filename(base.stem().string() + "-" + std::to_string(page) + ".png");
  return file;
}

}  // namespace dbhost::render

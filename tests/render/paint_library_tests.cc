// Loading the painting library: found beside libdbhost, and every way it can
// be missing or wrong is a message that says what to do, never a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dbhost/error.h"
#include "render/glyph_text.h"
#include "render/paint_library.h"
#include "render/pango_text.h"

namespace dbhost::render {
namespace {

namespace fs = std::filesystem;

TEST(PaintLibrary, IsFoundBesideTheHostLibraryAndMeasuresAsItsTextDoes) {
  const std::vector<fs::path> places = paintLibraryPlaces();
  // The order matters, since the host's own folder comes first and its dbhost subfolder second.
  // The size is asserted because both entries are indexed below.
  ASSERT_EQ(places.size(), 2u);
  // Compares the files themselves, so a symbolic link or another spelling of the path still counts
  // as equal.
  EXPECT_TRUE(fs::equivalent(places[0], DBHOST_PAINT_FILE)) << places[0];
  EXPECT_EQ(places[1], places[0].parent_path() / "dbhost" / places[0].filename());
  FontDef font;
  font.family = "Arial";
  font.sizePt = 12;
  font.bold = true;
  PangoText shaped;
  GlyphText glyphs;
  // A layout is measured before it is painted, so the loaded painter has to give the same widths
  // as the text class linked into this test. Otherwise text cut to fit its box could overrun it
  // when painted.
  EXPECT_DOUBLE_EQ(loadPagePainter(TextSetting::Shaped)->width("Total Postage", font),
                   shaped.width("Total Postage", font));
  EXPECT_DOUBLE_EQ(loadPagePainter(TextSetting::Glyphs)->width("Total Postage", font),
                   glyphs.width("Total Postage", font));
}

TEST(PaintLibrary, AMissingOrWrongLibraryIsAnErrorThatSaysTextStillWorks) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("paint_library_tests_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "garbage.so") << "not a library\n";
  // A genuine library that is no painter: it must be turned down for what it holds, not for
  // failing to load.
  const fs::path host = paintLibraryPlaces()[0].parent_path() / "libdbhost.so";
  struct Case {
    std::vector<fs::path> places;
    std::string says;
  };
  // In the third case the missing first place is passed over, and the message names the file that
  // is there but cannot be loaded.
  const Case cases[] = {
      {{dir / "none.so", dir / "dbhost" / "none.so"}, "which is not installed (looked for " + (dir / "none.so").string() + " or "},
      {{}, "which is not installed"},
      {{dir / "none.so", dir / "garbage.so"}, "the painting library " + (dir / "garbage.so").string() + " cannot be loaded ("},
      {{host}, host.string() + " is not the painting library of this dbhost"},
  };
  for (const Case& c : cases) {
    try {
      loadPagePainter(TextSetting::Shaped, c.places);
      // back() on an empty vector is undefined, so the case without places gets a word of its own.
      ADD_FAILURE() << "loaded from " << (c.places.empty() ? "nowhere" : c.places.back().string());
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_NE(message.find("PDF or PNG"), std::string::npos) << message;
      EXPECT_NE(message.find("text output (--format text) still works"), std::string::npos) << message;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dbhost::render

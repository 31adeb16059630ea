#include "render/glyph_text.h"

#include <cmath>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kReferenceSize = 1000.0;

// The next code point of `text` from `at` (advanced past it); a malformed
// byte reads as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return text[at++];
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t c = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((byte(at + static_cast<std::size_t>(i)) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
  }
  at += static_cast<std::size_t>(extra) + 1;
  return c;
}

std::string utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

GlyphText::GlyphText() = default;

GlyphText::~GlyphText() {
  for (auto& [key, face] : faces_) {
    cairo_scaled_font_destroy(face->unit);
    cairo_font_face_destroy(face->face);
    g_object_unref(face->font);
  }
}

GlyphText::Face& GlyphText::faceFor(const FontDef& font) {
  const std::string key = font.family + (font.bold ? "|b" : "|r") + (font.italic ? "i" : "");
  auto it = faces_.find(key);
  if (it != faces_.end()) return *it->second;
  PangoFont* loaded = fallback_.loadFont(font);
  auto face = std::make_unique<Face>();
  face->font = loaded;
  face->face = cairo_font_face_reference(cairo_scaled_font_get_font_face(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(loaded))));
  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, kReferenceSize, kReferenceSize);
  cairo_matrix_init_identity(&identity);
  face->unit = cairo_scaled_font_create(face->face, &size, &identity, fallback_.fontOptions());
  if (cairo_scaled_font_status(face->unit) != CAIRO_STATUS_SUCCESS) throw Error("report: the font \"" + font.family + "\" cannot be used");
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(face->unit, &extents);
  face->ascent = extents.ascent / kReferenceSize;
  return *faces_.emplace(key, std::move(face)).first->second;
}

const GlyphText::Glyph& GlyphText::glyphOf(Face& face, char32_t c) {
  if (c < 128 && face.asciiKnown[c]) return face.ascii[c];
  if (c >= 128) {
    const auto it = face.others.find(c);
    if (it != face.others.end()) return it->second;
  }
  const std::string text = utf8Of(c);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  Glyph glyph;
  if (cairo_scaled_font_text_to_glyphs(face.unit, 0, 0, text.data(), static_cast<int>(text.size()), &glyphs, &count,
                                       nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS && count == 1) {
    glyph.index = glyphs[0].index;
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(face.unit, glyphs, 1, &extents);
    glyph.advance = extents.x_advance / kReferenceSize;
  }
  cairo_glyph_free(glyphs);
  if (c < 128) {
    face.asciiKnown[c] = true;
    return face.ascii[c] = glyph;
  }
  return face.others[c] = glyph;
}

bool GlyphText::appendGlyphs(Face& face, std::string_view text, double size, double x, double baseline,
                             std::vector<cairo_glyph_t>& out, double* width) {
  const std::size_t mark = out.size();
  double pen = x;
  for (std::size_t at = 0; at < text.size();) {
    const Glyph& g = glyphOf(face, nextCodePoint(text, at));
    if (g.index == 0) {
      out.resize(mark);
      return false;
    }
    out.push_back(cairo_glyph_t{g.index, pen, baseline});
    pen += g.advance * size;
  }
  if (width != nullptr) *width = pen - x;
  return true;
}

double GlyphText::width(std::string_view text, const FontDef& font) {
  Face& face = faceFor(font);
  scratch_.clear();
  double points = 0;
  if (!appendGlyphs(face, text, font.sizePt, 0, 0, scratch_, &points)) return fallback_.width(text, font);
  return points / kPointsPerInch;
}

void GlyphText::paintPage(cairo_t* cr, const Page& page) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_options(cr, fallback_.fontOptions());
  // One run of glyphs per face and size, in the order first met.
  struct Run {
    Face* face;
    double size;
    std::vector<cairo_glyph_t> glyphs;
  };
  std::vector<Run> runs;
  Page unusual;  // lines with a character the faces lack, drawn through pango
  for (const Box& box : page.boxes) {
    if (box.text.empty()) continue;
    Face& face = faceFor(box.font);
    Run* run = nullptr;
    for (Run& r : runs)
      if (r.face == &face && r.size == box.font.sizePt) run = &r;
    if (run == nullptr) run = &runs.emplace_back(Run{&face, box.font.sizePt, {}});
    const std::size_t mark = run->glyphs.size();
    double drawn = 0;
    const double baseline = box.y * kPointsPerInch + face.ascent * box.font.sizePt;
    if (box.text.find('\n') != std::string::npos ||
        !appendGlyphs(face, box.text, box.font.sizePt, box.x * kPointsPerInch, baseline, run->glyphs, &drawn)) {
      unusual.boxes.push_back(box);
      continue;
    }
    const double room = box.w * kPointsPerInch - drawn;
    const double shift = box.align == Align::Left ? 0 : box.align == Align::Center ? room / 2 : room;
    if (shift != 0)
      for (std::size_t i = mark; i < run->glyphs.size(); ++i) run->glyphs[i].x += shift;
  }
  for (const Run& run : runs) {
    if (run.glyphs.empty()) continue;
    cairo_set_font_face(cr, run.face->face);
    cairo_set_font_size(cr, run.size);
    cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
  }
  if (!unusual.boxes.empty()) fallback_.paintPage(cr, unusual);
}

}  // namespace dbhost::render

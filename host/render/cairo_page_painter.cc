#include "render/cairo_page_painter.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <type_traits>

#include "render/glyph_text.h"
#include "render/imb_encoder.h"
#include "render/imb_geometry.h"
#include "render/pdf_batches.h"
#include "render/pango_text.h"
#include "render/png_painter.h"

namespace dbhost::render {

namespace {

// Thin grey outlines of the labels, for a proof on plain paper.
void paintOutlines(cairo_t* cr, const Page& page) {
  if (page.outlines.empty()) return;
  const double r = page.outlineRadius * 72;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 0.5);
  for (const Rect& c : page.outlines) {
    const double x = c.left * 72, y = c.top * 72, w = c.width * 72, h = c.height * 72;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The bars of Intelligent Mail barcodes as a font, one font unit to the
// inch, whose 256 glyphs are the runs of four bars (glyph 64 b0 + 16 b1 +
// 4 b2 + b3, each b the kind of a bar: 0 F, 1 A, 2 D, 3 T). A barcode is 17
// glyphs: bars 1 to 64 in sixteen runs, and the run of bars 62 to 65, which
// draws the three before the last once more in the same places. A PDF keeps
// them as one short string of a Type 3 font rather than 65 rectangles, and
// an image draws them from its glyph cache. A glyph a bar took three times
// as long (labels benchmark, 100k pieces: 2.3 s more than without barcodes,
// against 0.7 s).
constexpr char kBarKinds[] = "FADT";
constexpr int kRun = 4;

cairo_status_t renderBarRun(cairo_scaled_font_t*, unsigned long glyph, cairo_t* cr, cairo_text_extents_t* extents) {
  for (int j = 0; j < kRun; ++j) {
    const char bar = kBarKinds[(glyph >> (2 * (kRun - 1 - j))) & 3];
    cairo_rectangle(cr, j * kImbPitch, imbBarTop(bar), kImbBarWidth, imbBarHeight(bar));
  }
  cairo_fill(cr);
  extents->x_advance = kRun * kImbPitch;
  return CAIRO_STATUS_SUCCESS;
}

// A new face of the bars. Each painter has its own: painters on several
// threads sharing one would wait on the lock cairo keeps for each face's
// glyphs.
std::shared_ptr<cairo_font_face_t> newBarFace() {
  cairo_font_face_t* f = cairo_user_font_face_create();
  cairo_user_font_face_set_render_glyph_func(f, renderBarRun);
  return std::shared_ptr<cairo_font_face_t>(f, &cairo_font_face_destroy);
}

// The glyph of bars `from` to `from` + 3 of `bars`, or -1 when one is not F,
// A, D or T.
long runGlyph(const std::string& bars, std::size_t from) {
  long glyph = 0;
  for (std::size_t j = 0; j < kRun; ++j) {
    const char* kind = std::strchr(kBarKinds, bars[from + j]);
    if (kind == nullptr || *kind == '\0') return -1;
    glyph = glyph * 4 + (kind - kBarKinds);
  }
  return glyph;
}

// What a painter keeps for the barcodes it draws.
struct BarPainting {
  std::shared_ptr<cairo_font_face_t> face = newBarFace();
  std::unique_ptr<ImbEncoder> encoder;  // made for the first box without bars
  std::vector<cairo_glyph_t> glyphs;
  std::string encoded;
};

// Every barcode of `page` in black, at imb_geometry.h's places; a box
// that holds only its codes is encoded here. Throws dbhost::Error as
// ImbEncoder.
void paintBarcodes(cairo_t* cr, const Page& page, BarPainting& painting) {
  if (page.barcodes.empty()) return;
  std::vector<cairo_glyph_t>& glyphs = painting.glyphs;
  glyphs.clear();
  for (const BarcodeBox& box : page.barcodes) {
    const std::string* bars = &box.bars;
    if (bars->empty() && !box.tracking.empty()) {
      if (painting.encoder == nullptr) painting.encoder = std::make_unique<ImbEncoder>();
      painting.encoded = painting.encoder->encode(box.tracking, box.routing);
      bars = &painting.encoded;
    }
    if (bars->size() != static_cast<std::size_t>(kImbBars)) continue;
    const auto add = [&](std::size_t from) {
      const long glyph = runGlyph(*bars, from);
      if (glyph >= 0)
        glyphs.push_back(cairo_glyph_t{static_cast<unsigned long>(glyph),
                                       (box.x + static_cast<double>(from) * kImbPitch) * 72, box.y * 72});
    };
    for (std::size_t from = 0; from + kRun <= bars->size(); from += kRun) add(from);
    add(bars->size() - kRun);
  }
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_face(cr, painting.face.get());
  cairo_set_font_size(cr, 72);  // one font unit, one inch
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_restore(cr);
}

std::shared_ptr<CairoText> newText(TextSetting setting) {
  if (setting == TextSetting::Glyphs) return std::make_shared<GlyphText>();
  return std::make_shared<PangoText>();
}

// Paints pages through `text`, which it keeps.
PagePaint paintWith(std::shared_ptr<CairoText> text) {
  auto bars = std::make_shared<BarPainting>();
  return [text = std::move(text), bars](cairo_t* cr, const Page& page) {
    paintOutlines(cr, page);
    text->paintPage(cr, page);
    paintBarcodes(cr, page, *bars);
  };
}

}  // namespace

CairoPagePainter::CairoPagePainter(TextSetting setting) : setting_(setting), text_(newText(setting)) {}

std::unique_ptr<PageDocument> CairoPagePainter::pdf(file::OutputFile& out, const std::string& title, double width,
                                                    double height, Date created) {
  if (!pdfBatchesJoin()) return std::make_unique<PdfWriter>(out, title, width, height, created, paintWith(text_));
  // Each worker of a long document paints with text of its own: the text
  // painters' caches are not shared between threads.
  return std::make_unique<BatchedPdfWriter>(out, title, width, height, created, paintWith(text_),
                                            [setting = setting_] { return paintWith(newText(setting)); });
}

std::unique_ptr<PageDocument> CairoPagePainter::png(file::FileSystem& files, const std::filesystem::path& base,
                                                    double width, double height, double dpi) {
  return std::make_unique<PngWriter>(files, base, width, height, dpi, paintWith(text_),
                                     [setting = setting_] { return paintWith(newText(setting)); });
}

}  // namespace dbhost::render

static_assert(std::is_same_v<decltype(&dbhost_paint_new_painter_2), dbhost::render::PagePainterFactory>,
              "the entry point's type is the one libdbhost calls");

extern "C" dbhost::render::PagePainter* dbhost_paint_new_painter_2(dbhost::render::TextSetting setting) {
  return new dbhost::render::CairoPagePainter(setting);
}

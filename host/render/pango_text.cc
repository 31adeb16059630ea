#include "render/pango_text.h"

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

constexpr double kPointsPerInch = 72.0;

PangoFontDescription* describe(const FontDef& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.family.c_str());
  pango_font_description_set_size(d, static_cast<int>(font.sizePt * PANGO_SCALE + 0.5));
  pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

}  // namespace

PangoText::PangoText() {
  fontMap_ = pango_cairo_font_map_new();
  if (fontMap_ == nullptr) throw Error("report: no font map (fontconfig)");
  context_ = pango_font_map_create_context(fontMap_);
  pango_cairo_context_set_resolution(context_, kPointsPerInch);
  pango_context_set_round_glyph_positions(context_, FALSE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
}

PangoText::~PangoText() {
  g_object_unref(context_);
  g_object_unref(fontMap_);
}

PangoLayout* PangoText::layoutFor(std::string_view text, const FontDef& font) {
  PangoLayout* layout = pango_layout_new(context_);
  PangoFontDescription* d = describe(font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

PangoFont* PangoText::loadFont(const FontDef& font) {
  PangoFontDescription* d = describe(font);
  PangoFont* loaded = pango_font_map_load_font(fontMap_, context_, d);
  pango_font_description_free(d);
  if (loaded == nullptr) throw Error("report: no font for \"" + font.family + "\" (fontconfig)");
  return loaded;
}

double PangoText::width(std::string_view text, const FontDef& font) {
  PangoLayout* layout = layoutFor(text, font);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return static_cast<double>(logical.width) / PANGO_SCALE / kPointsPerInch;
}

void PangoText::paintPage(cairo_t* cr, const Page& page) {
  // The context follows the surface's transformation (the PNG's scale).
  pango_cairo_update_context(cr, context_);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const Box& box : page.boxes) {
    if (box.text.empty()) continue;
    // No wrapping: lines are as the layout made them. The lines align
    // among themselves, and the block within the box; a text wider than
    // its box spills out evenly (centered) or to the left (right-aligned).
    PangoLayout* layout = layoutFor(box.text, box.font);
    pango_layout_set_alignment(layout, box.align == Align::Left     ? PANGO_ALIGN_LEFT
                                       : box.align == Align::Center ? PANGO_ALIGN_CENTER
                                                                    : PANGO_ALIGN_RIGHT);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double room = box.w * kPointsPerInch - static_cast<double>(logical.width) / PANGO_SCALE;
    const double shift = box.align == Align::Left ? 0 : box.align == Align::Center ? room / 2 : room;
    cairo_move_to(cr, box.x * kPointsPerInch + shift, box.y * kPointsPerInch);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
}

}  // namespace dbhost::render

#include "render/label_printer.h"

#include <malloc.h>

#include <cassert>
#include <charconv>
#include <cmath>
#include <memory>

#include "dbhost/error.h"
#include "render/catalog_rows.h"
#include "render/glyph_text.h"
#include "render/label_layout.h"
#include "render/label_template.h"
#include "render/pdf_painter.h"
#include "render/png_painter.h"
#include "render/report_printer.h"
#include "render/text_painter.h"

namespace dbhost::render {

LabelSettings labelSettings(const ReportDefinition& definition, const std::map<std::string, std::string>& settings) {
  assert(definition.isLabels());
  LabelSettings out;
  out.templateName = definition.labels->templateName;
  if (const auto it = settings.find("label_template"); it != settings.end()) out.templateName = it->second;
  if (const auto it = settings.find("label_start"); it != settings.end()) {
    const std::string& text = it->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out.start);
    if (error != std::errc() || end != text.data() + text.size())
      throw Error("print " + definition.name + ": label_start must be a whole number (a position on the first sheet), not \"" + text + "\"");
  }
  if (const auto it = settings.find("label_outlines"); it != settings.end()) {
    if (it->second != "yes" && it->second != "no")
      throw Error("print " + definition.name + ": label_outlines must be yes or no, not \"" + it->second + "\"");
    out.outlines = it->second == "yes";
  }
  return out;
}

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

// Runs `step` with its failures named as the print's (the file layer, cairo
// and the layout leave that to their caller; the table reader names it).
template <typename Step>
void named(const std::string& operation, Step step) {
  try {
    step();
  } catch (const Error& e) {
    throw Error(operation + ": " + e.what());
  }
}

// Hands pages on to `sink`, its failures named as the print's.
class NamedSink : public PageSink {
 public:
  NamedSink(const std::string& operation, PageSink& sink) : operation_(operation), sink_(sink) {}
  void page(int number, const Page& page) override {
    named(operation_, [&] { sink_.page(number, page); });
  }

 private:
  const std::string& operation_;
  PageSink& sink_;
};

}  // namespace

int printLabels(store::Catalog& catalog, const ReportDefinition& definition, const LabelSettings& settings,
                OutputFormat format, double pngDpi, Date today, const LabelTargets& targets) {
  assert(definition.isLabels());
  const std::string operation = "print " + definition.name;
  LabelSheet sheet;
  try {
    sheet = readLabelTemplate(settings.templateName, defaultLabelTemplateFolder());
  } catch (const Error& e) {
    throw Error(operation + ": " + e.what() + " (choose one with --set label_template=NAME)");
  }
  const TableDef& master = *definition.table(definition.masterTable);
  auto run = [&](TextMeasurer& measurer, PageSink& sink) {
    std::unique_ptr<LabelLayout> layout;
    named(operation, [&] {
      layout = std::make_unique<LabelLayout>(definition, sheet, settings.start, measurer, sink,
                                             settings.outlines && format != OutputFormat::Text);
    });
    const long long records =
        scanReportTable(catalog, definition, master, [&](const std::vector<Value>& record) { layout->add(record); });
    if (records == 0) throw Error(operation + ": table :WORK:" + master.name + " has no records to print");
    return layout->finish();
  };
  if (format == OutputFormat::Text) {
    assert(targets.text != nullptr);
    GridMeasurer grid;
    TextWriter writer(sheet.paperWidth, 0, *targets.text);
    return run(grid, writer);
  }
  // The PDF surface and its compressor take and free some hundred kilobytes
  // a page; kept at the top of the heap, they cost no page faults on the
  // next page (a fifth of the time of a long run).
  mallopt(M_TOP_PAD, 4 << 20);
  GlyphText text;
  const PagePaint paint = [&text](cairo_t* cr, const Page& page) {
    paintOutlines(cr, page);
    text.paintPage(cr, page);
  };
  if (format == OutputFormat::Pdf) {
    assert(targets.pdf != nullptr);
    PdfWriter writer(*targets.pdf, definition.name, sheet.paperWidth, sheet.paperHeight, today, paint);
    NamedSink sink(operation, writer);
    const int pages = run(text, sink);
    named(operation, [&] { writer.finish(); });
    return pages;
  }
  std::unique_ptr<PngWriter> writer;
  named(operation, [&] {
    writer = std::make_unique<PngWriter>(*targets.files, targets.png, sheet.paperWidth, sheet.paperHeight, pngDpi, paint);
  });
  NamedSink sink(operation, *writer);
  const int pages = run(text, sink);
  named(operation, [&] { writer->finish(); });
  return pages;
}

}  // namespace dbhost::render

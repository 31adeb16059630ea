#include "render/label_printer.h"

#include <malloc.h>

#include <cassert>
#include <charconv>
#include <memory>

#include "dbhost/error.h"
#include "render/catalog_rows.h"
#include "render/label_layout.h"
#include "render/label_template.h"
#include "render/page_painter.h"
#include "render/paint_library.h"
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
  out.imb = imbSettings(settings, "print " + definition.name);
  if (out.imb && !definition.labels->barcode)
    throw Error("print " + definition.name + ": imb_mailer_id asks for Intelligent Mail barcodes, but the report has no "
                "[labels.barcode] saying which field holds the ZIP");
  return out;
}

namespace {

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

// Hands pages on to `sink`, its failures named as the print's, and tells
// `progress` (when set) of each page written.
class NamedSink : public PageSink {
 public:
  NamedSink(const std::string& operation, PageSink& sink, const std::function<void(int, int)>& progress)
      : operation_(operation), sink_(sink), progress_(progress) {}
  // The pages the print makes in all, told with each page.
  void expect(int pages) { pages_ = pages; }
  void page(int number, const Page& page) override {
    named(operation_, [&] { sink_.page(number, page); });
    if (progress_) progress_(number, pages_);
  }

 private:
  const std::string& operation_;
  PageSink& sink_;
  const std::function<void(int, int)>& progress_;
  int pages_ = 0;
};

// The pages that `records` labels fill from position `start` of sheets of
// `positions`.
int pagesFor(long long records, int start, std::size_t positions) {
  const long long filled = records + start - 1, each = static_cast<long long>(positions);
  return static_cast<int>((filled + each - 1) / each);
}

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
  // The count, the pieces' scan and the labels' scan read one mailing.
  const ReportSnapshot snapshot = snapshotReportTables(catalog, definition);
  const std::unique_ptr<LabelBarcodes> barcodes =
      settings.imb ? prepareLabelBarcodes(catalog, definition, *settings.imb, operation) : nullptr;
  // The painters encode the bars, on the threads that paint the pages; the
  // text shows them as the layout gives them.
  if (barcodes != nullptr && format != OutputFormat::Text) barcodes->leaveBarsToPainter();
  auto run = [&](TextMeasurer& measurer, PageSink& pages) {
    NamedSink sink(operation, pages, targets.progress);
    std::unique_ptr<LabelLayout> layout;
    named(operation, [&] {
      layout = std::make_unique<LabelLayout>(definition, sheet, settings.start, measurer, sink,
                                             settings.outlines && format != OutputFormat::Text, barcodes.get());
    });
    const auto counted = [&](long long records) { sink.expect(pagesFor(records, settings.start, sheet.cells.size())); };
    const long long records = scanReportTable(
        catalog, definition, master, [&](const std::vector<Value>& record) { layout->add(record); },
        targets.progress ? std::function<void(long long)>(counted) : nullptr);
    if (records == 0) throw Error(operation + ": table :WORK:" + master.name + " has no records to print");
    const int printed = layout->finish();
    if (barcodes != nullptr && targets.barcodes != nullptr)
      *targets.barcodes = BarcodeTally{true, barcodes->pieces(), barcodes->withoutZip()};
    return printed;
  };
  if (format == OutputFormat::Text) {
    assert(targets.text != nullptr);
    GridMeasurer grid;
    // Free positions at the head of the first sheet stay free in the text,
    // from the top of its first row of labels.
    TextWriter writer(sheet.paperWidth, 0, *targets.text, settings.start > 1 ? sheet.cells.front().top : -1);
    return run(grid, writer);
  }
  // The PDF surface and its compressor take and free some hundred kilobytes
  // a page; kept at the top of the heap, they cost no page faults on the
  // next page, which a long run spends much of its time on
  // (bench/labels/README.md has the measure).
  mallopt(M_TOP_PAD, 4 << 20);
  std::unique_ptr<PagePainter> text;
  named(operation, [&] { text = loadPagePainter(TextSetting::Glyphs); });
  assert(format != OutputFormat::Pdf || targets.pdf != nullptr);
  std::unique_ptr<PageDocument> document;
  named(operation, [&] {
    document = format == OutputFormat::Pdf
                   ? text->pdf(*targets.pdf, definition.name, sheet.paperWidth, sheet.paperHeight, today)
                   : text->png(*targets.files, targets.png, sheet.paperWidth, sheet.paperHeight, pngDpi);
  });
  const int pages = run(*text, *document);
  named(operation, [&] { document->finish(); });
  return pages;
}

}  // namespace dbhost::render

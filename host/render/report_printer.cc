// printReport: definition -> tables -> layout -> painter, with the output
// written through the file layer: beside its place and renamed in only when
// complete, or straight to a device.
#include "render/report_printer.h"

#include <ctime>
#include <memory>
#include <vector>

#include "dbhost/error.h"
#include "file/output_stream.h"
#include "file/temporary_files.h"
#include "file/user_output.h"
#include "render/catalog_rows.h"
#include "render/label_printer.h"
#include "render/page_painter.h"
#include "render/paint_library.h"
#include "render/report_definition.h"
#include "render/report_layout.h"
#include "render/text_painter.h"

namespace dbhost::render {

namespace {

namespace fs = std::filesystem;

// The date in the host's local time zone. A tm counts years from 1900 and months from 0, so
// tm_year 125 with tm_mon 0 becomes year 2025, month 1.
Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date::fromYmd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

// Runs `step`, which writes the output, with errors named as the print's.
template <typename Step>
void writing(const ReportDefinition& definition, Step step) {
  try {
    step();
  } catch (const Error& e) {
    // Only dbhost's Error gains the prefix; any other exception passes through unchanged.
    throw Error("print " + definition.name + ": " + e.what());
  }
}

// Paints every page of `layout` into `document` and completes it.
void paintAll(const Layout& layout, PageDocument& document) {
  for (std::size_t page = 0; page < layout.pages.size(); ++page)
    document.page(static_cast<int>(page) + 1, layout.pages[page]);
  // Reached only when every page was painted, since an exception from a page leaves the loop
  // first.
  document.finish();
}

// The place is opened before the document that writes into it and finished only after paintAll
// returns, so a failed page never reaches place.finish().
void writePdf(file::FileSystem& files, const fs::path& output, const Layout& layout, PagePainter& text, Date today) {
  file::UserOutput place(files, output);
  paintAll(layout, *text.pdf(place.out(), layout.report, layout.pageWidth, layout.pageHeight, today));
  place.finish();
}

// The painter gets the path itself instead of one open stream, because the pages go to files named
// from it by page number.
void writePng(file::FileSystem& files, const fs::path& output, const Layout& layout, PagePainter& text, double dpi) {
  paintAll(layout, *text.png(files, output, layout.pageWidth, layout.pageHeight, dpi));
}

// A label report streams its records to the output as they are laid out:
// the output is opened first, and put in its place only once every sheet
// is written.
PrintResult printLabelReport(store::Catalog& catalog, const PrintRequest& request, const ReportDefinition& definition,
                             std::ostream& textOut) {
  const LabelSettings settings = labelSettings(definition, request.settings);
  file::FileSystem& files = *request.files;
  PrintResult result;
  LabelTargets targets;
  targets.files = &files;
  targets.progress = request.progress;
  BarcodeTally tally;
  targets.barcodes = &tally;
  // Captures by reference, so the target that each branch below sets is seen, provided it is set
  // before print() is called. The tally is copied only after printLabels has returned.
  auto print = [&] {
    result.pages = printLabels(catalog, definition, settings, request.format, request.pngDpi, today(), targets);
    result.barcodes = tally.printed;
    result.withoutBarcode = tally.withoutZip;
  };
  if (request.format == OutputFormat::Text && request.output == "-") {
    targets.text = &textOut;
    print();
    return result;
  }
  if (request.output == "-") throw Error("print " + definition.name + ": PDF and PNG output needs a file name");
  if (request.format == OutputFormat::Png) {
    targets.png = request.output;
    print();
    result.written = pngPagePath(request.output, 1);
    return result;
  }
  // Held by pointer so that the opening can run inside writing() while the place outlives that
  // lambda.
  std::unique_ptr<file::UserOutput> place;
  writing(definition, [&] { place = std::make_unique<file::UserOutput>(files, request.output); });
  if (request.format == OutputFormat::Pdf) {
    targets.pdf = &place->out();
    // Runs outside writing(), so errors from printLabels keep their own wording.
    print();
  } else {
    file::OutputStream text(place->out());
    targets.text = &text;
    print();
    // The stream writes through place->out(), so it has to be finished before the place is.
    writing(definition, [&] { text.finish(); });
  }
  writing(definition, [&] { place->finish(); });
  result.written = request.output;
  return result;
}

}  // namespace

PrintResult printReport(store::Catalog& catalog, const PrintRequest& request, const format::RegionalSettings& settings,
                        std::ostream& textOut) {
  const ReportDefinition definition = loadReportDefinition(request.definition);
  // Checked first, so a bad resolution ends the print before leftovers are removed or tables are
  // read.
  if (request.format == OutputFormat::Png) writing(definition, [&] { checkPngResolution(request.pngDpi); });
  // What killed prints left beside the output goes before this one writes there.
  if (request.output != "-") file::removeDeadTemporariesBeside(request.output, *request.files);
  // Must branch before layoutReport, which needs the bands that a label report does not have.
  if (definition.isLabels()) return printLabelReport(catalog, request, definition, textOut);
  MemoryRowSource rows;
  readReportTables(catalog, definition, rows);
  // One date serves both the Today fields and the PDF document, so the two agree even when a print
  // runs past midnight.
  const LayoutOptions options{today(), settings};
  file::FileSystem& files = *request.files;
  PrintResult result;
  if (request.format == OutputFormat::Text) {
    // Widths come from the character count alone: at 10 pt a character takes 0.55 * 10 / 72 =
    // 0.076 inch, so a value shown as stored in a 1 inch column is cut after 13 characters.
    ApproximateMeasurer grid;
    const Layout layout = layoutReport(definition, rows, options, grid);
    result.pages = static_cast<int>(layout.pages.size());
    if (request.output == "-") {
      paintText(layout, definition.page.marginLeft, textOut);
      return result;
    }
    writing(definition, [&] {
      file::UserOutput place(files, request.output);
      file::OutputStream text(place.out());
      paintText(layout, definition.page.marginLeft, text);
      text.finish();
      // Comes after text.finish(), as the stream feeds the place. An error in painting skips both.
      place.finish();
    });
    result.written = request.output;
    return result;
  }
  if (request.output == "-") throw Error("print " + definition.name + ": PDF and PNG output needs a file name");
  std::unique_ptr<PagePainter> text;
  writing(definition, [&] { text = loadPagePainter(TextSetting::Shaped); });
  // The painter that draws the pages also measures them, so values are cut by the widths they are
  // drawn with. Layout errors already name the report and stay outside writing().
  const Layout layout = layoutReport(definition, rows, options, *text);
  result.pages = static_cast<int>(layout.pages.size());
  if (request.format == OutputFormat::Pdf) {
    writing(definition, [&] { writePdf(files, request.output, layout, *text, options.today); });
    result.written = request.output;
  } else {
    writing(definition, [&] { writePng(files, request.output, layout, *text, request.pngDpi); });
    // Names the first page's file only; result.pages tells how many pages there are.
    result.written = pngPagePath(request.output, 1);
  }
  return result;
}

}  // namespace dbhost::render

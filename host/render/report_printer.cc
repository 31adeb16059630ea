// printReport: definition -> tables -> layout -> painter, with the output
// written beside its place and renamed in only when complete.
#include "render/report_printer.h"

#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "dbhost/error.h"
#include "render/catalog_rows.h"
#include "render/label_printer.h"
#include "render/pango_text.h"
#include "render/pdf_painter.h"
#include "render/png_painter.h"
#include "render/report_definition.h"
#include "render/report_definition.h"
#include "render/report_layout.h"
#include "render/text_painter.h"

namespace dbhost::render {

namespace {

Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date::fromYmd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

// Files being written: each goes to a hidden temporary beside its final
// name and is renamed over it by commit(). Temporaries not committed are
// removed, so a failure leaves no output behind.
class StagedFiles {
 public:
  ~StagedFiles() {
    std::error_code ignored;
    for (const auto& [temporary, final] : files_) std::filesystem::remove(temporary, ignored);
  }
  std::filesystem::path add(const std::filesystem::path& final) {
    std::filesystem::path temporary = final;
    temporary.replace_filename("." + final.filename().string() + ".tmp");
    files_.push_back({temporary, final});
    return temporary;
  }
  void commit(const std::string& operation) {
    for (const auto& [temporary, final] : files_) {
      std::error_code error;
      std::filesystem::rename(temporary, final, error);
      if (error) throw Error(operation + ": cannot write " + final.string() + ": " + error.message());
    }
    files_.clear();
  }

 private:
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files_;
};

PrintResult printLabelReport(store::Catalog& catalog, const PrintRequest& request, const ReportDefinition& definition,
                             std::ostream& textOut) {
  const std::string operation = "print " + definition.name;
  const LabelSettings settings = labelSettings(definition, request.settings);
  PrintResult result;
  StagedFiles staged;
  LabelTargets targets;
  std::ofstream file;
  if (request.format == OutputFormat::Text) {
    if (request.output == "-") {
      targets.text = &textOut;
    } else {
      file.open(staged.add(request.output), std::ios::binary);
      targets.text = &file;
    }
  } else if (request.output == "-") {
    throw Error(operation + ": PDF and PNG output needs a file name");
  } else if (request.format == OutputFormat::Pdf) {
    targets.pdf = staged.add(request.output);
  } else {
    targets.pngPage = [&](int page) { return staged.add(pngPagePath(request.output, page)); };
  }
  result.pages = printLabels(catalog, definition, settings, request.format, request.pngDpi, today(), targets);
  if (request.output == "-") return result;
  if (file.is_open()) {
    file.close();
    if (!file) throw Error(operation + ": cannot write " + request.output.string());
  }
  result.written = request.format == OutputFormat::Png ? pngPagePath(request.output, 1) : request.output;
  staged.commit(operation);
  return result;
}

}  // namespace

PrintResult printReport(store::Catalog& catalog, const PrintRequest& request, const format::RegionalSettings& settings,
                        std::ostream& textOut) {
  const ReportDefinition definition = loadReportDefinition(request.definition);
  const std::string operation = "print " + definition.name;
  if (definition.isLabels()) return printLabelReport(catalog, request, definition, textOut);
  MemoryRowSource rows;
  readReportTables(catalog, definition, rows);
  const LayoutOptions options{today(), settings};
  PrintResult result;
  StagedFiles staged;
  if (request.format == OutputFormat::Text) {
    ApproximateMeasurer grid;
    const Layout layout = layoutReport(definition, rows, options, grid);
    result.pages = static_cast<int>(layout.pages.size());
    if (request.output == "-") {
      paintText(layout, definition.page.marginLeft, textOut);
      return result;
    }
    std::ofstream out(staged.add(request.output), std::ios::binary);
    paintText(layout, definition.page.marginLeft, out);
    out.close();
    if (!out) throw Error(operation + ": cannot write " + request.output.string());
    result.written = request.output;
  } else {
    if (request.output == "-") throw Error(operation + ": PDF and PNG output needs a file name");
    PangoText text;
    const Layout layout = layoutReport(definition, rows, options, text);
    result.pages = static_cast<int>(layout.pages.size());
    if (request.format == OutputFormat::Pdf) {
      paintPdf(layout, text, options.today, staged.add(request.output));
      result.written = request.output;
    } else {
      std::vector<std::filesystem::path> files;
      for (int page = 1; page <= result.pages; ++page) files.push_back(staged.add(pngPagePath(request.output, page)));
      paintPng(layout, text, request.pngDpi, files);
      result.written = pngPagePath(request.output, 1);
    }
  }
  staged.commit(operation);
  return result;
}

}  // namespace dbhost::render

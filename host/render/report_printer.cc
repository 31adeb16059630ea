// printReport: definition -> tables -> layout -> painter, with the output
// written through the file layer: beside its place and renamed in only when
// complete, or straight to a device.
#include "render/report_printer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "dbhost/error.h"
#include "file/staged_file.h"
#include "render/catalog_rows.h"
#include "render/pango_text.h"
#include "render/pdf_painter.h"
#include "render/png_painter.h"
#include "render/report_definition.h"
#include "render/report_layout.h"
#include "render/text_painter.h"

namespace dbhost::render {

namespace {

namespace fs = std::filesystem;

Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date::fromYmd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

// True when `file` begins as every SQLite database does: a table of the
// host, or some other program's database, either of which a report must
// not replace.
bool isDatabaseFile(const fs::path& file) {
  static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  std::ifstream in(file, std::ios::binary);
  char head[sizeof kHeader] = {};
  return in.read(head, sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

// One file of the output: a device or FIFO opened as it is, or a regular
// file (or a new name) staged beside its place.
class OutputPlace {
 public:
  OutputPlace(file::FileSystem& files, const fs::path& target, bool deviceAllowed) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) throw Error("cannot write " + target.string() + ": " + std::strerror(errno));
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      if (!deviceAllowed) throw Error(target.string() + " is a device or pipe: PNG pages need a file name");
      device_ = files.openDevice(target);
      return;
    } else if (!S_ISREG(st.st_mode)) {
      throw Error(target.string() + " is not a file: give the name of a file to write");
    } else if (isDatabaseFile(target)) {
      throw Error(target.string() + " is a table: print does not replace it; give another output name");
    }
    staged_ = std::make_unique<file::StagedFile>(files, target);
  }

  file::OutputFile& out() { return device_ ? *device_ : staged_->out(); }

  // Puts the output in its place: syncs and renames a staged file, closes
  // a device.
  void finish() {
    if (device_) {
      device_->close();
    } else {
      staged_->commit();
    }
  }

 private:
  std::unique_ptr<file::OutputFile> device_;
  std::unique_ptr<file::StagedFile> staged_;
};

void write(const PrintRequest& request, const ReportDefinition& definition, MemoryRowSource& rows,
           const LayoutOptions& options, std::ostream& textOut, PrintResult& result) {
  file::FileSystem& files = *request.files;
  if (request.format == OutputFormat::Text) {
    ApproximateMeasurer grid;
    const Layout layout = layoutReport(definition, rows, options, grid);
    result.pages = static_cast<int>(layout.pages.size());
    if (request.output == "-") {
      paintText(layout, definition.page.marginLeft, textOut);
      return;
    }
    std::ostringstream text;
    paintText(layout, definition.page.marginLeft, text);
    OutputPlace place(files, request.output, true);
    place.out().writeAll(text.str());
    place.finish();
    result.written = request.output;
    return;
  }
  if (request.output == "-") throw Error("PDF and PNG output needs a file name");
  PangoText text;
  const Layout layout = layoutReport(definition, rows, options, text);
  result.pages = static_cast<int>(layout.pages.size());
  if (request.format == OutputFormat::Pdf) {
    OutputPlace place(files, request.output, true);
    paintPdf(layout, text, options.today, place.out());
    place.finish();
    result.written = request.output;
    return;
  }
  std::vector<std::unique_ptr<OutputPlace>> places;
  std::vector<file::OutputFile*> outs;
  for (int page = 1; page <= result.pages; ++page) {
    places.push_back(std::make_unique<OutputPlace>(files, pngPagePath(request.output, page), false));
    outs.push_back(&places.back()->out());
  }
  paintPng(layout, text, request.pngDpi, outs);
  for (auto& place : places) place->finish();
  result.written = pngPagePath(request.output, 1);
}

}  // namespace

PrintResult printReport(store::Catalog& catalog, const PrintRequest& request, const format::RegionalSettings& settings,
                        std::ostream& textOut) {
  const ReportDefinition definition = loadReportDefinition(request.definition);
  MemoryRowSource rows;
  readReportTables(catalog, definition, rows);
  const LayoutOptions options{today(), settings};
  PrintResult result;
  try {
    write(request, definition, rows, options, textOut, result);
  } catch (const Error& e) {
    throw Error("print " + definition.name + ": " + e.what());
  }
  return result;
}

}  // namespace dbhost::render

// Report printing: loads a report definition, reads its tables through the
// catalog, lays the pages out and paints them as PDF, PNG pages or text. A
// label report streams its master table's records sheet by sheet.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "file/file_system.h"
#include "format/value_format.h"
#include "store/catalog.h"

namespace dbhost::render {

enum class OutputFormat { Pdf, Png, Text };

struct PrintRequest {
  std::filesystem::path definition;  // the report definition file
  std::filesystem::path output;      // file to write; "-" writes text to `textOut`
  OutputFormat format = OutputFormat::Pdf;
  double pngDpi = 96;                // PNG pages: NAME-1.png, NAME-2.png, ... beside `output`
  file::FileSystem* files = &file::realFileSystem();  // where the output is written
  // --set KEY=VALUE: a label report's label_template, label_start, label_outlines
  // and its barcodes' imb_mailer_id, imb_service_type, imb_barcode_id, imb_serial_start
  std::map<std::string, std::string> settings;
  // A label report tells it after each page is written: the pages done and
  // the pages the print makes in all.
  std::function<void(int page, int pages)> progress;
};

struct PrintResult {
  int pages = 0;
  std::filesystem::path written;     // the file written (the first page for PNG)
  bool barcodes = false;             // labels printed with Intelligent Mail barcodes
  long long withoutBarcode = 0;      // pieces that had no usable ZIP, so no barcode
};

// Renders the report. Tables named without an alias are read from alias
// WORK.
//
// The output: a device or FIFO (/dev/stdout, a pipe) is written directly; a
// regular file or a new name is written beside its place and put there only
// when complete and synced, so that a failure (a full disk included) leaves
// the file that was there. A table (a database file) and anything else that
// is not a regular file are never replaced.
//
// Throws dbhost::Error naming a missing table, a bad definition or the
// output that cannot be written; on failure no new output file is left
// behind and the old one is kept.
PrintResult printReport(store::Catalog& catalog, const PrintRequest& request,
                        const format::RegionalSettings& settings, std::ostream& textOut);

}  // namespace dbhost::render

// Report printing: loads a report definition, reads its tables through the
// catalog, lays the pages out and paints them as PDF, PNG pages or text. A
// label report streams its master table's records sheet by sheet.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "format/value_format.h"
#include "store/catalog.h"

namespace dbhost::render {

enum class OutputFormat { Pdf, Png, Text };

struct PrintRequest {
  std::filesystem::path definition;  // the report definition file
  std::filesystem::path output;      // file to write; "-" writes text to `textOut`
  OutputFormat format = OutputFormat::Pdf;
  double pngDpi = 96;                // PNG pages: NAME-1.png, NAME-2.png, ... beside `output`
  std::map<std::string, std::string> settings;  // --set KEY=VALUE: a label report's label_template, label_start
};

struct PrintResult {
  int pages = 0;
  std::filesystem::path written;     // the file written (the first page for PNG)
};

// Renders the report. Tables named without an alias are read from alias
// WORK. Throws dbhost::Error naming a missing table or a bad definition; on
// failure no output file is left behind.
PrintResult printReport(store::Catalog& catalog, const PrintRequest& request,
                        const format::RegionalSettings& settings, std::ostream& textOut);

}  // namespace dbhost::render

// Printing a label report: the sheet from the label-template database, the
// master table's records streamed through the label layout, each sheet
// handed to the painter as soon as it is full (a PDF's are painted in
// batches on several threads, pdf_batches.h). Memory stays that of one
// sheet, or of the PDF painter's window of batches, whatever the number of
// labels.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "dbhost/value.h"
#include "file/file_system.h"
#include "render/imb_codes.h"
#include "render/report_definition.h"
#include "render/report_printer.h"
#include "store/catalog.h"

namespace dbhost::render {

// What the Intelligent Mail barcodes of a print came to.
struct BarcodeTally {
  bool printed = false;      // the settings asked for barcodes
  long long pieces = 0;      // piece labels (separators not counted)
  long long withoutZip = 0;  // of them, without a usable ZIP: no barcode
};

// Where the pages go; the one for the request's format is used.
struct LabelTargets {
  file::OutputFile* pdf = nullptr;                    // PDF: the document
  file::FileSystem* files = &file::realFileSystem();  // PNG: where the pages are made
  std::filesystem::path png;                          // PNG: pages pngPagePath(png, N)
  std::ostream* text = nullptr;                       // text
  // Told after each page is written: the pages done and the pages in all.
  std::function<void(int page, int pages)> progress;
  BarcodeTally* barcodes = nullptr;                   // when given: the barcodes' counts
};

// The settings a label report reads, with their defaults from the definition.
struct LabelSettings {
  std::string templateName;  // label_template
  int start = 1;             // label_start: the first position used on the first sheet
  bool outlines = false;     // label_outlines=yes: each label's outline, for a proof on plain paper
  std::optional<ImbSettings> imb;  // imb_mailer_id and the rest: Intelligent Mail barcodes (imb_labels.h)
};

// The label settings of `settings` (the print request's --set values).
// Throws dbhost::Error when label_start is not a whole number or
// label_outlines is not yes or no, when an imb_ setting is malformed
// (imbSettings()), and when barcodes are asked of a report without
// [labels.barcode].
LabelSettings labelSettings(const ReportDefinition& definition, const std::map<std::string, std::string>& settings);

// Prints `definition` (REQUIRES: isLabels()) in `format` to `targets`, each
// sheet as soon as it is full; PNG pages are put in their place at the end,
// a PDF or text is left for the caller to complete. The text keeps the
// first sheet's free positions (label_start) free. Returns the number of
// pages. Throws dbhost::Error, naming the print, for an unknown template, a
// start position off the sheet, a missing table or field, a table without
// records, and a failed write (the first one stops the print). With
// settings.imb, the pieces are counted first and too many for the serial
// numbers, or a sheet too small for the barcode, is an error before any
// page is made.
int printLabels(store::Catalog& catalog, const ReportDefinition& definition, const LabelSettings& settings,
                OutputFormat format, double pngDpi, Date today, const LabelTargets& targets);

}  // namespace dbhost::render

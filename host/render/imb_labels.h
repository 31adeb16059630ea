// The Intelligent Mail barcodes of a label report's labels, one record at a
// time in label order: a separator (its piece field blank) gets none and
// takes no serial; the k-th piece (k = 0, 1, ...) gets the barcode of
// tracking code imbTrackingCode(settings, k) and its ZIP's routing code, or
// none when it has no usable ZIP (counted for the print's summary).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbhost/value.h"
#include "render/imb_codes.h"
#include "render/imb_encoder.h"
#include "render/imb_geometry.h"
#include "render/label_template.h"
#include "render/report_definition.h"
#include "store/catalog.h"

namespace dbhost::render {

class LabelBarcodes {
 public:
  // REQUIRES: labels.barcode. Throws dbhost::Error as ImbEncoder().
  LabelBarcodes(const LabelsDef& labels, ImbSettings settings);

  // The barcode of the label of `record` (the master table's fields shown,
  // in their order), its codes and, unless leaveBarsToPainter() was called,
  // its bars; its place is left to the layout. Nothing for no barcode.
  // Throws dbhost::Error when the pieces run past the last serial
  // (checkSerialRoom guards that ahead).
  std::optional<BarcodeBox> next(const std::vector<Value>& record);

  // From now on next() gives the codes alone and the painter encodes the
  // bars (paintBarcodes), so that a long print encodes on the threads that
  // paint its pages rather than on the one that lays them out.
  void leaveBarsToPainter() { encode_ = false; }

  // Whether `record` is a piece (its piece field is not blank).
  bool isPiece(const std::vector<Value>& record) const;

  bool above() const { return def_.above; }
  long long pieces() const { return pieces_; }          // pieces seen
  long long withoutZip() const { return withoutZip_; }  // of them, without a usable ZIP: no barcode

 private:
  LabelBarcodeDef def_;
  ImbSettings settings_;
  ImbEncoder encoder_;
  bool encode_ = true;
  long long pieces_ = 0;
  long long withoutZip_ = 0;
};

// The barcodes of a print of `definition` (REQUIRES: its labels have a
// barcode) with `imb`: unless the master table's records (separators
// included) fit the serial numbers, its pieces are counted first (their
// piece field alone is read), so that a mailing with more pieces than
// serial numbers is refused, by checkSerialRoom(), before anything is
// printed. Throws dbhost::Error prefixed with `operation`, and as
// scanReportTable() and ImbEncoder().
std::unique_ptr<LabelBarcodes> prepareLabelBarcodes(store::Catalog& catalog, const ReportDefinition& definition,
                                                    const ImbSettings& imb, const std::string& operation);

// Throws dbhost::Error naming the sheet when its labels, less `inset` on
// every side, cannot hold a barcode (kImbLength wide) with kImbBand of their
// height and still a line of `lineHeight` inches for the address.
void checkBarcodeFits(const LabelSheet& sheet, double inset, double lineHeight);

}  // namespace dbhost::render

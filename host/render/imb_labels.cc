/*
 * Gives the labels of a mailing their barcodes and refuses mailings or sheets that cannot take
 * them. prepareLabelBarcodes() first makes sure that the serial numbers suffice, counting the
 * pieces only if it must, and then returns a fresh LabelBarcodes. Its next() must be called once
 * for each record in label order, because the running count of pieces decides each serial number.
 */
#include "render/imb_labels.h"

#include <cassert>
#include <cstdio>
#include <filesystem>

#include "dbhost/error.h"
#include "render/catalog_rows.h"
#include "render/imb_geometry.h"

namespace dbhost::render {

namespace {

// Four significant digits: the barcode's length, 2.92909, shows as "2.929 in".
std::string inches(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g in", v);
  return text;
}

}  // namespace

LabelBarcodes::LabelBarcodes(const LabelsDef& labels, ImbSettings settings)
    : def_(*labels.barcode), settings_(std::move(settings)) {}

bool LabelBarcodes::isPiece(const std::vector<Value>& record) const {
  assert(def_.pieceField >= 0 && static_cast<std::size_t>(def_.pieceField) < record.size());
  const std::string text = displayText(record[static_cast<std::size_t>(def_.pieceField)]);
  return text.find_first_not_of(" \t") != std::string::npos;
}

std::optional<BarcodeBox> LabelBarcodes::next(const std::vector<Value>& record) {
  if (!isPiece(record)) return std::nullopt;
  // The serial is taken before the ZIP is looked at, so a piece without a usable ZIP still uses
  // one up. If the second of three pieces has none, the barcodes made are those of k = 0 and k =
  // 2.
  const long long k = pieces_++;
  assert(def_.zipField >= 0 && static_cast<std::size_t>(def_.zipField) < record.size());
  const std::optional<std::string> routing =
      imbRoutingCode(displayText(record[static_cast<std::size_t>(def_.zipField)]));
  if (!routing) {
    ++withoutZip_;
    return std::nullopt;
  }
  // Piece k is number k + 1, hence the count passed on. With a 9-digit mailer ID and serialStart
  // 999999, k = 1 needs 1000000 and is refused.
  if (settings_.serialStart + k > settings_.serialMax()) checkSerialRoom(settings_, k + 1, "barcodes");
  BarcodeBox box;
  box.tracking = imbTrackingCode(settings_, k);
  box.routing = *routing;
  if (encode_) box.bars = encoder_.encode(box.tracking, box.routing);
  return box;
}

std::unique_ptr<LabelBarcodes> prepareLabelBarcodes(store::Catalog& catalog, const ReportDefinition& definition,
                                                    const ImbSettings& imb, const std::string& operation) {
  assert(definition.isLabels() && definition.labels->barcode);
  // Runs `make` and puts `operation` before the message of an Error it throws, such as that of a
  // libzint that cannot be loaded.
  const auto named = [&](auto make) {
    try {
      return make();
    } catch (const Error& e) {
      throw Error(operation + ": " + e.what());
    }
  };
  const TableDef& master = *definition.table(definition.masterTable);
  // Records, separators included, that fit the serial numbers need no count
  // of the pieces (a whole scan): only a mailing near the limit pays for it.
  if (catalog.aliases().find("WORK")) {
    const store::TableLocation table = catalog.resolve(master.name, "WORK");
    if (table.store().exists(table.name())) {
      catalog.lockForRead(table);
      long long records = 0;
      try {
        std::unique_ptr<Cursor> cursor = catalog.openCursor(table, ":WORK:" + master.name);
        records = cursor->recordCount();
        cursor->close();
      } catch (const store::ReplacedWhileReading& e) {
        throw Error(operation + ": " + e.what());
      }
      // n records need at most the serials up to serialStart + n - 1. From 999001 with six digits,
      // 999 records end at 999999 and fit; 1000 do not, and the pieces are counted.
      if (imb.serialStart - 1 + records <= imb.serialMax())
        return named([&] { return std::make_unique<LabelBarcodes>(*definition.labels, imb); });
    }
  }
  const LabelBarcodeDef& def = *definition.labels->barcode;
  // The scan reads the piece field alone, so its records have one value, at index 0, and the
  // copied definition must point there.
  const TableDef pieceOnly{master.name, {master.fields[static_cast<std::size_t>(def.pieceField)]}};
  LabelsDef counting = *definition.labels;
  counting.barcode->pieceField = 0;
  counting.barcode->zipField = 0;
  // Only isPiece() is called on this object, so the count follows the same rule as next() without
  // using up serials.
  const LabelBarcodes counter = named([&] { return LabelBarcodes(counting, imb); });
  long long pieces = 0;
  scanReportTable(catalog, definition, pieceOnly,
                  [&](const std::vector<Value>& record) { pieces += counter.isPiece(record) ? 1 : 0; });
  checkSerialRoom(imb, pieces, operation);
  // A new object, so that numbering starts at k = 0.
  return named([&] { return std::make_unique<LabelBarcodes>(*definition.labels, imb); });
}

void checkBarcodeFits(const LabelSheet& sheet, double inset, double lineHeight) {
  const double width = sheet.labelWidth - 2 * inset, height = sheet.labelHeight - 2 * inset;
  // The 1e-9 lets a label of exactly the needed size pass despite rounding. A label 2.625 in wide
  // fails even with no inset.
  if (width + 1e-9 < kImbLength)
    throw Error("the labels of " + sheet.name + " are " + inches(sheet.labelWidth) +
                " wide, too narrow for an Intelligent Mail barcode (" + inches(kImbLength) + " long, inside an inset of " +
                inches(inset) + " on each side): choose a wider sheet (--set label_template=\"Avery 5161\", 4 in) "
                "or leave imb_mailer_id unset");
  // The barcode and its clearance take 0.145 + 0.04 = 0.185 in, and one line must fit in the rest.
  if (height + 1e-9 < kImbBand + lineHeight)
    throw Error("the labels of " + sheet.name + " are " + inches(sheet.labelHeight) +
                " high, too low for an Intelligent Mail barcode (" + inches(kImbBand) +
                " with its clearance) and a line of the address: choose a taller sheet or leave imb_mailer_id unset");
}

}  // namespace dbhost::render

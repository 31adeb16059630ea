#include "render/imb_labels.h"

#include <cassert>
#include <cstdio>

#include "dbhost/error.h"
#include "render/imb_geometry.h"

namespace dbhost::render {

namespace {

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

std::string LabelBarcodes::next(const std::vector<Value>& record) {
  if (!isPiece(record)) return {};
  const long long k = pieces_++;
  assert(def_.zipField >= 0 && static_cast<std::size_t>(def_.zipField) < record.size());
  const std::optional<std::string> routing =
      imbRoutingCode(displayText(record[static_cast<std::size_t>(def_.zipField)]));
  if (!routing) {
    ++withoutZip_;
    return {};
  }
  if (settings_.serialStart + k > settings_.serialMax()) checkSerialRoom(settings_, k + 1, "barcodes");
  return encoder_.encode(imbTrackingCode(settings_, k), *routing);
}

void checkBarcodeFits(const LabelSheet& sheet, double inset, double lineHeight) {
  const double width = sheet.labelWidth - 2 * inset, height = sheet.labelHeight - 2 * inset;
  if (width + 1e-9 < kImbLength)
    throw Error("the labels of " + sheet.name + " are " + inches(sheet.labelWidth) +
                " wide, too narrow for an Intelligent Mail barcode (" + inches(kImbLength) + " long, inside an inset of " +
                inches(inset) + " on each side): choose a wider sheet (--set label_template=\"Avery 5161\", 4 in) "
                "or leave imb_mailer_id unset");
  if (height + 1e-9 < kImbBand + lineHeight)
    throw Error("the labels of " + sheet.name + " are " + inches(sheet.labelHeight) +
                " high, too low for an Intelligent Mail barcode (" + inches(kImbBand) +
                " with its clearance) and a line of the address: choose a taller sheet or leave imb_mailer_id unset");
}

}  // namespace dbhost::render

// A label sheet: the paper and the labels on it, read from the label-template
// database (one XML file per maker under a folder, plus paper-sizes.xml).
//
// A template is named "BRAND PART" ("Avery 5160"), case-insensitively; a
// template that only names an equivalent part takes that part's geometry.
// Every layout of the template adds its labels, so a sheet whose labels
// stand in two interleaved grids gives all of them. Positions are numbered
// across then down: by the label's top, then its left edge. Lengths in the
// files carry a unit (pt, in, mm, cm, pc; none is points); here they are
// inches.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "render/report_definition.h"

namespace dbhost::render {

struct LabelSheet {
  std::string name;             // "Avery 5160"
  std::string description;      // "Address Labels"
  double paperWidth = 8.5, paperHeight = 11;
  double labelWidth = 0, labelHeight = 0;
  double markupMargin = 0;      // the maker's margin inside each label (0: none given)
  double cornerRadius = 0;      // of the labels' rounded corners
  std::vector<Rect> cells;      // every label, in position order (across then down)
};

// The folder of the database as installed.
std::filesystem::path defaultLabelTemplateFolder();

// The sheet of template `name` in `folder`. Throws dbhost::Error when the
// folder holds no database, when no template has the name (the message
// lists the closest names), when its equivalents form a loop, when the
// template's labels are not rectangles (round, elliptic and disc labels
// cannot take address lines), and when its geometry cannot be printed: a
// paper side not more than 0 or over 200 in, labels off the paper, a
// layout whose pitch stacks its labels (less than half a label apart),
// more than 10,000 labels a sheet. Every message names the template.
LabelSheet readLabelTemplate(std::string_view name, const std::filesystem::path& folder);

// "2.625in" -> 2.625, "210mm" -> 8.2677, "9pt" or "9" -> 0.125. Throws
// dbhost::Error on a text that is not a length.
double labelLengthInInches(std::string_view text);

}  // namespace dbhost::render

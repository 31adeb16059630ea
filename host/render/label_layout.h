// The pure layout of a label report: a definition, a sheet and records in,
// pages of positioned lines out, one page at a time, so that a list of any
// length is laid out in memory of one sheet.
//
// Each record fills the next position of the sheet (across then down),
// starting on position `start` of the first sheet. A label's lines are its
// definition's lines with the record's values; a line whose fields are all
// blank is left out and those below close up, and a line break inside a
// value starts a line of its own (composeLabelLines). The lines stand inside the
// label's inset, centred as a block from top to bottom. A label set in the
// definition's font that does not fit is set smaller, to the largest size
// (in half points, no smaller than min_font_size) at which every line fits
// its width and the lines fit the label's height; a line still too wide at
// the smallest size is cut with an ellipsis, and lines that do not fit the
// height at all are left out, the last one shown ending in an ellipsis. No
// text ever reaches outside its label.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dbhost/value.h"
#include "render/imb_labels.h"
#include "render/label_line.h"
#include "render/label_template.h"
#include "render/report_layout.h"

namespace dbhost::render {

// Receives the pages of a layout as each is complete.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // `page` holds the boxes of page `number` (1-based); it is valid only
  // during the call.
  virtual void page(int number, const Page& page) = 0;
};

class LabelLayout {
 public:
  // REQUIRES: definition.isLabels(). Throws dbhost::Error when `start` is
  // not a position of the sheet, or the sheet leaves no room inside a label.
  // With `outlines`, every label of each sheet also gives its outline.
  // With `barcodes`, each label it gives bars to carries them (Page::barcodes)
  // above or below its lines, which keep kImbBand less of the label's
  // height; throws dbhost::Error as checkBarcodeFits() for a sheet too small.
  LabelLayout(const ReportDefinition& definition, const LabelSheet& sheet, int start, TextMeasurer& measurer,
              PageSink& sink, bool outlines = false, LabelBarcodes* barcodes = nullptr);

  // Lays out the next record's label; hands a full sheet to the sink.
  void add(const std::vector<Value>& record);
  // Hands the last sheet, if it holds a label, to the sink. Returns the
  // number of pages made.
  int finish();

 private:
  void place(const Rect& cell, int position, std::vector<std::string> lines, std::optional<BarcodeBox> bars);

  const LabelsDef& def_;
  const LabelSheet& sheet_;
  TextMeasurer& measurer_;
  PageSink& sink_;
  FontDef font_;
  double inset_;
  int next_;        // 0-based position of the next label on the current sheet
  int pages_ = 0;
  bool pending_ = false;  // the current sheet holds a label
  bool outlines_;
  LabelBarcodes* barcodes_;
  Page page_;
};

}  // namespace dbhost::render

// The pure layout of a report: a definition and the rows of its tables in,
// pages of positioned text boxes out. Nothing here touches fonts, files or
// tables; painters (PDF, PNG, text) draw the result.
//
// Page composition: the report header once at the top of the first page,
// the page header at the top and the page footer at the bottom of every
// page, the record band once, the report footer once at the end. Table
// frames list their records in stored order and grow downward; an object
// under a frame (it lies below the frame's drawn bottom and overlaps it
// horizontally) moves down by as much as the frame grew. A list that does
// not fit continues on the next page below that page's header.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/value.h"
#include "format/value_format.h"
#include "render/imb_geometry.h"
#include "render/report_definition.h"

namespace dbhost::render {

// The records of one table: the values of the fields the report shows, in
// the order of `fields`, one vector per record, in stored order.
struct TableRows {
  std::vector<std::string> fields;
  std::vector<std::vector<Value>> rows;
  // Index of `field` in `fields` (case-insensitive), or -1.
  int column(std::string_view field) const;
};

// Where the layout gets its tables' rows.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The rows of `table` (as named in the data model). Throws dbhost::Error
  // naming the table when it has none.
  virtual const TableRows& rows(const std::string& table) = 0;
};

// Rows held in memory, for tests and for tables read ahead of the layout.
class MemoryRowSource : public RowSource {
 public:
  void add(const std::string& table, TableRows rows);
  const TableRows& rows(const std::string& table) override;

 private:
  std::map<std::string, TableRows> tables_;  // by upper-case name
};

// Measures text for the layout, which fits each line into its box.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The advance width of `text` (one line) in `font`, in inches.
  virtual double width(std::string_view text, const FontDef& font) = 0;
};

// A measurer without fonts: every character is `emFraction` of the font
// size wide. Lets tests and the text painter lay out without a font.
class ApproximateMeasurer : public TextMeasurer {
 public:
  explicit ApproximateMeasurer(double emFraction = 0.55) : emFraction_(emFraction) {}
  double width(std::string_view text, const FontDef& font) override;

 private:
  double emFraction_;
};

// One positioned text. Coordinates are inches from the paper's top-left.
struct Box {
  int page = 1;  // 1-based
  double x = 0, y = 0, w = 0, h = 0;
  FontDef font;
  Align align = Align::Left;
  std::string text;    // lines separated by '\n', each fitted to w
  std::string object;  // the definition's object that made it
};

struct Page {
  std::vector<Box> boxes;
  std::vector<Rect> outlines;  // label outlines, drawn under the text when asked for
  double outlineRadius = 0;    // their corners' radius
  std::vector<BarcodeBox> barcodes;  // Intelligent Mail barcodes of labels (imb_geometry.h)
};

struct Layout {
  std::string report;
  double pageWidth = 8.5, pageHeight = 11;
  std::vector<Page> pages;
};

struct LayoutOptions {
  Date today;                            // the value of Today
  format::RegionalSettings regional;     // for display formats
};

// Lays `definition` out with the rows of its tables. Throws dbhost::Error
// naming the object and table when a value cannot be formatted or a table
// lacks a field.
Layout layoutReport(const ReportDefinition& definition, RowSource& rows, const LayoutOptions& options,
                    TextMeasurer& measurer);

// The pages as text, one line per box: "page, x, y, w, h, font, align,
// text" with lengths to two decimals; the form of the layout's golden files.
std::string describeLayout(const Layout& layout);

}  // namespace dbhost::render

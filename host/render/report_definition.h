// A report definition: the data model, page, fonts, display formats and the
// bands with their objects, as read from a definition file (TOML).
//
// All lengths are inches. Horizontal positions are measured from the
// paper's left edge; vertical positions from the top of the band (or, for
// the parts of a labelled field, from the field's top-left corner).
// A label report has a [labels] section in place of the page and bands: its
// pages are sheets of labels from the label-template database.
// loadReportDefinition checks the whole file: every reference (table,
// field, font, display format) resolves and every expression parses, so the
// layout can rely on the definition without checking again.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/field_type.h"
#include "render/value_expression.h"

namespace dbhost::render {

enum class Align { Left, Center, Right };

struct FontDef {
  std::string id;      // the name objects use ("1", "default")
  std::string family;  // "Arial"
  double sizePt = 10;
  bool bold = false;
  bool italic = false;
};

// A table of the data model and the fields the report shows of it.
struct FieldShown {
  std::string name;
  int position = 0;       // 1-based place in the table's structure; 0: anywhere
  FieldType type;
  bool optional = false;  // a table without the field shows it blank
};
struct TableDef {
  std::string name;  // "ZIPCOUNT.DB", read from the working directory
  std::vector<FieldShown> fields;
  const FieldShown* field(std::string_view name) const;
};

// A value shown by a Field, an EditRegion or a table frame's column, and how.
struct ValueDef {
  ValueExpression expression;
  std::string formatName;  // a named display format, or empty: as stored
  std::string formatSpec;  // its specification
};

struct Rect {
  double left = 0, top = 0, width = 0, height = 0;
  double bottom() const { return top + height; }
  double right() const { return left + width; }
};

struct ColumnDef {
  double width = 0;
  std::string heading;  // empty: no heading
  Align headingAlign = Align::Left;
  ValueDef value;       // a field of the frame's table
  Align align = Align::Left;
  std::string font;     // empty: the report's default font
};

struct FrameDef {
  std::string table;           // a table of the data model
  double headerHeight = 0;     // 0: no heading row
  double rowHeight = 0;
  double rowOffset = 0;        // first value row's distance below the heading row (or frame top)
  double firstColumnInset = 0; // heading and value of the first column start this far in
  double headingOffset = 0;    // headings start this far below the heading row's top
  std::string headingFont;
  bool repeatHeading = true;   // a list continued on a new page repeats its heading row
  std::vector<ColumnDef> columns;
  // Height with one value row, as drawn in the definition.
  double designHeight() const { return headerHeight + rowOffset + rowHeight; }
};

enum class ObjectKind { Text, Field, TableFrame, EditRegion };

struct ObjectDef {
  ObjectKind kind = ObjectKind::Text;
  std::string name;
  Rect box;                          // TableFrame: its height is designHeight()
  std::string text;                  // Text: lines separated by '\n'
  std::string font;                  // Text, Field, EditRegion; empty: default font
  Align align = Align::Left;
  ValueDef value;                    // Field without parts, EditRegion
  std::vector<ObjectDef> parts;      // Field: its label Text and its EditRegion
  FrameDef frame;                    // TableFrame
  int line = 0;                      // where it is defined, for messages
};

enum class BandKind { ReportHeader, PageHeader, Record, PageFooter, ReportFooter };

struct BandDef {
  BandKind kind = BandKind::Record;
  std::string name;  // "#Page_Header"
  double height = 0;
  std::vector<ObjectDef> objects;
};

struct PageDef {
  double width = 8.5, height = 11;
  double marginTop = 0.5, marginBottom = 0.5, marginLeft = 0.5, marginRight = 0.5;
};

// A label report's body: one label per record of the master table, each a
// stack of lines built from the record's fields. A line is texts and fields
// ("{City}, {State} {Zip}"); a line whose fields are all blank is left out
// and the lines below close up. Between two fields shown, the text that
// follows the first is printed; texts around blank fields are not.
struct LabelLineDef {
  struct Part {
    bool isField = false;
    std::string text;  // the text, or the field's name
    int field = -1;    // isField: index into the master table's fields shown
  };
  std::vector<Part> parts;
  std::string source;  // as written, for messages
};

// A label report's Intelligent Mail barcodes ([labels.barcode]), printed
// when the imb_ settings give a mailer ID (imb_codes.h, imb_labels.h).
struct LabelBarcodeDef {
  int zipField = -1;    // index into the master table's fields shown: the routing code's ZIP
  int pieceField = -1;  // a record with this field blank is a separator: no barcode, no serial
  bool above = false;   // the bars above the address block; false: below it
};

struct LabelsDef {
  std::string templateName;  // the sheet, a name in the label-template database
  double inset = 0.06;       // text starts this far inside each label (or the template's margin if wider)
  double lineSpacing = 1.15; // baseline distance as a multiple of the font size
  double minFontSize = 7;    // a line too wide is set smaller down to this size, then cut with an ellipsis
  std::string font;          // the body's font; empty: the default font
  std::vector<LabelLineDef> lines;
  std::optional<LabelBarcodeDef> barcode;  // [labels.barcode]; none: the labels carry no barcode
};

struct ReportDefinition {
  std::string name;
  std::string masterTable;
  std::string madeBy;  // the script whose run makes the tables ("MAILPREP"), named when they are missing
  PageDef page;
  std::vector<TableDef> tables;            // in the data model's order
  std::map<std::string, FontDef> fonts;    // by id
  std::string defaultFont;                 // id of the font of values that name none
  std::map<std::string, std::string> formats;  // display format name -> specification
  std::vector<BandDef> bands;              // each kind once, in the order above (a banded report)
  std::optional<LabelsDef> labels;         // a label report: [labels] instead of [page] and bands

  bool isLabels() const { return labels.has_value(); }

  // REQUIRES: the definition was loaded (every kind is present).
  const BandDef& band(BandKind kind) const;
  // The table named `name` ("CAT2" or "CAT2.DB", any case), or nullptr.
  const TableDef* table(std::string_view name) const;
  // The font `id`, or the default font for an empty id.
  const FontDef& font(std::string_view id) const;
};

// Reads and checks the definition in `file`. Throws dbhost::Error naming the
// file, the object and the line and column of the fault.
ReportDefinition loadReportDefinition(const std::filesystem::path& file);

// As loadReportDefinition, from `text`; `source` names it in messages.
ReportDefinition parseReportDefinition(std::string_view text, const std::string& source);

}  // namespace dbhost::render

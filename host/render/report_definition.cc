// Loading a report definition from TOML, checking every part of it.
#include "render/report_definition.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

#include "dbhost/error.h"
#include "format/value_format.h"
#include "render/label_line.h"

namespace dbhost::render {

const FieldShown* TableDef::field(std::string_view fieldName) const {
  for (const FieldShown& f : fields)
    if (sameName(f.name, fieldName)) return &f;
  return nullptr;
}

const BandDef& ReportDefinition::band(BandKind kind) const {
  for (const BandDef& b : bands)
    if (b.kind == kind) return b;
  throw Error("report " + name + ": band missing");  // unreachable after loading
}

const TableDef* ReportDefinition::table(std::string_view tableName) const {
  for (const TableDef& t : tables) {
    if (sameName(t.name, tableName)) return &t;
    if (t.name.size() > 3 && sameName(std::string_view(t.name).substr(0, t.name.size() - 3), tableName)) return &t;
  }
  return nullptr;
}

const FontDef& ReportDefinition::font(std::string_view id) const {
  const auto it = fonts.find(std::string(id.empty() ? std::string_view(defaultFont) : id));
  if (it == fonts.end()) throw Error("report " + name + ": unknown font \"" + std::string(id) + "\"");
  return it->second;
}

namespace {

constexpr double kSlack = 0.005;  // lengths are given to two decimals

// "CAT2.DB" -> "CAT2", as a table is written inside an expression.
std::string bareName(const std::string& table) {
  if (table.size() > 3 && sameName(std::string_view(table).substr(table.size() - 3), ".DB"))
    return table.substr(0, table.size() - 3);
  return table;
}

// One TOML table of the definition with the name of what it describes, so
// that every fault names its place: "MAILSUMM.toml: object "CAT2" (line 9,
// column 1): ...".
class Section {
 public:
  Section(const toml::table& table, std::string source, std::string what)
      : table_(&table), source_(std::move(source)), what_(std::move(what)) {}

  [[noreturn]] void fail(const std::string& why, const toml::node* at = nullptr) const {
    const toml::source_region& where = (at ? *at : static_cast<const toml::node&>(*table_)).source();
    throw Error(source_ + ": " + what_ + " (line " + std::to_string(where.begin.line) + ", column " +
                std::to_string(where.begin.column) + "): " + why);
  }

  // Every key must be one of `allowed`: a misspelt key is an error, never
  // silently ignored.
  void onlyKeys(std::initializer_list<std::string_view> allowed) const {
    for (auto&& [key, node] : *table_) {
      bool known = false;
      for (std::string_view a : allowed) known = known || key.str() == a;
      if (!known) fail("unknown key \"" + std::string(key.str()) + "\"", &node);
    }
  }

  bool has(std::string_view key) const { return table_->contains(key); }

  std::string text(std::string_view key) const {
    const toml::node* node = need(key);
    if (!node->is_string()) fail("\"" + std::string(key) + "\" must be a text", node);
    return std::string(node->as_string()->get());
  }
  std::string text(std::string_view key, std::string fallback) const { return has(key) ? text(key) : fallback; }

  double number(std::string_view key) const {
    const toml::node* node = need(key);
    if (auto v = node->value<double>(); v && node->is_number()) return *v;
    fail("\"" + std::string(key) + "\" must be a number", node);
  }
  double number(std::string_view key, double fallback) const { return has(key) ? number(key) : fallback; }
  double length(std::string_view key) const {
    const double v = number(key);
    if (!(v >= 0) || v > 1000) fail("\"" + std::string(key) + "\" must be a length in inches", table_->get(key));
    return v;
  }
  double length(std::string_view key, double fallback) const { return has(key) ? length(key) : fallback; }

  bool flag(std::string_view key, bool fallback) const {
    if (!has(key)) return fallback;
    const toml::node* node = table_->get(key);
    if (!node->is_boolean()) fail("\"" + std::string(key) + "\" must be true or false", node);
    return node->as_boolean()->get();
  }

  Align align(std::string_view key) const {
    if (!has(key)) return Align::Left;
    const std::string a = text(key);
    if (a == "left") return Align::Left;
    if (a == "center") return Align::Center;
    if (a == "right") return Align::Right;
    fail("\"" + std::string(key) + "\" must be left, center or right", table_->get(key));
  }

  // The array of tables under `key` (empty when absent).
  std::vector<const toml::table*> tables(std::string_view key) const {
    std::vector<const toml::table*> out;
    if (!has(key)) return out;
    const toml::node* node = table_->get(key);
    const toml::array* array = node->as_array();
    if (array == nullptr) fail("\"" + std::string(key) + "\" must be a list of tables", node);
    for (const toml::node& item : *array) {
      if (!item.is_table()) fail("each \"" + std::string(key) + "\" must be a table", &item);
      out.push_back(item.as_table());
    }
    return out;
  }

  const toml::table& table() const { return *table_; }
  const std::string& source() const { return source_; }

 private:
  const toml::node* need(std::string_view key) const {
    const toml::node* node = table_->get(key);
    if (node == nullptr) fail("missing \"" + std::string(key) + "\"");
    return node;
  }

  const toml::table* table_;
  std::string source_;
  std::string what_;
};

class Loader {
 public:
  Loader(const toml::table& root, std::string source) : root_(root), source_(std::move(source)) {}

  ReportDefinition load() {
    Section top(root_, source_, "definition");
    const bool labels = top.has("labels");
    if (labels) {
      top.onlyKeys({"report", "labels", "table", "font", "format"});
    } else {
      top.onlyKeys({"report", "page", "table", "font", "format", "band"});
    }
    readReport(sub(top, "report", "[report]"));
    if (!labels) readPage(sub(top, "page", "[page]"));
    for (const toml::table* t : top.tables("table")) readTable(Section(*t, source_, "table"));
    readFonts(sub(top, "font", "[font]"));
    if (top.has("format") || !labels) readFormats(sub(top, "format", "[format]"));
    if (def_.table(def_.masterTable) == nullptr)
      top.fail("the master table \"" + def_.masterTable + "\" is not in the data model");
    if (def_.fonts.count(def_.defaultFont) == 0) top.fail("the default font \"" + def_.defaultFont + "\" is not defined");
    if (labels) {
      readLabels(sub(top, "labels", "[labels]"));
      return std::move(def_);
    }
    for (const toml::table* b : top.tables("band")) readBand(*b);
    checkBands(top);
    return std::move(def_);
  }

 private:
  Section sub(const Section& parent, std::string_view key, const std::string& what) {
    const toml::node* node = parent.table().get(key);
    if (node == nullptr) parent.fail("missing section " + what);
    if (!node->is_table()) parent.fail(what + " must be a table", node);
    return Section(*node->as_table(), source_, what);
  }

  void readReport(const Section& s) {
    s.onlyKeys({"name", "master", "default_font", "made_by"});
    def_.name = s.text("name");
    def_.madeBy = s.text("made_by", "");
    def_.masterTable = s.text("master");
    def_.defaultFont = s.text("default_font");
  }

  void readPage(const Section& s) {
    s.onlyKeys({"paper", "orientation", "width", "height", "margin_top", "margin_bottom", "margin_left", "margin_right"});
    PageDef& p = def_.page;
    p.width = s.length("width");
    p.height = s.length("height");
    const std::string orientation = s.text("orientation", "portrait");
    if (orientation != "portrait" && orientation != "landscape") s.fail("orientation must be portrait or landscape");
    if ((orientation == "portrait") != (p.width <= p.height)) s.fail("width and height do not match the orientation");
    p.marginTop = s.length("margin_top");
    p.marginBottom = s.length("margin_bottom");
    p.marginLeft = s.length("margin_left");
    p.marginRight = s.length("margin_right");
    if (p.marginLeft + p.marginRight >= p.width || p.marginTop + p.marginBottom >= p.height)
      s.fail("the margins leave no room on the page");
  }

  void readTable(Section s) {
    s.onlyKeys({"name", "fields"});
    TableDef t;
    t.name = s.text("name");
    s = Section(s.table(), source_, "table \"" + t.name + "\"");
    if (def_.table(t.name) != nullptr) s.fail("the table is in the data model twice");
    for (const toml::table* f : s.tables("fields")) {
      Section fs(*f, source_, "table \"" + t.name + "\" field");
      fs.onlyKeys({"name", "position", "type", "optional"});
      FieldShown field;
      field.name = fs.text("name");
      const double position = fs.number("position", 0);
      if (position < 0 || position > 255 || position != std::floor(position)) {
        fs.fail("position must be a whole number from 1 to 255 (or none: anywhere)");
      }
      field.position = static_cast<int>(position);
      field.optional = fs.flag("optional", false);
      try {
        field.type = FieldType::parse(fs.text("type"));
      } catch (const Error& e) {
        fs.fail(e.what());
      }
      if (t.field(field.name) != nullptr) fs.fail("field \"" + field.name + "\" is listed twice");
      t.fields.push_back(field);
    }
    def_.tables.push_back(std::move(t));
  }

  void readFonts(const Section& s) {
    for (auto&& [key, node] : s.table()) {
      const std::string id(key.str());
      if (!node.is_table()) s.fail("font \"" + id + "\" must be a table", &node);
      Section fs(*node.as_table(), source_, "font \"" + id + "\"");
      fs.onlyKeys({"family", "size", "weight", "italic"});
      FontDef font;
      font.id = id;
      font.family = fs.text("family");
      font.sizePt = fs.number("size");
      if (!(font.sizePt > 0 && font.sizePt < 200)) fs.fail("size must be points between 0 and 200");
      const std::string weight = fs.text("weight", "regular");
      if (weight != "regular" && weight != "bold") fs.fail("weight must be regular or bold");
      font.bold = weight == "bold";
      font.italic = fs.flag("italic", false);
      def_.fonts[id] = font;
    }
  }

  void readFormats(const Section& s) {
    for (auto&& [key, node] : s.table()) {
      const std::string name(key.str());
      if (!node.is_string()) s.fail("display format \"" + name + "\" must be a text", &node);
      const std::string spec(node.as_string()->get());
      try {
        format::checkSpec(spec);
      } catch (const Error& e) {
        s.fail("display format \"" + name + "\": " + e.what(), &node);
      }
      def_.formats[name] = spec;
    }
  }

  void readLabels(const Section& s) {
    s.onlyKeys({"template", "inset", "line_spacing", "min_font_size", "font", "line", "barcode"});
    LabelsDef labels;
    labels.templateName = s.text("template");
    labels.inset = s.length("inset", labels.inset);
    labels.lineSpacing = s.number("line_spacing", labels.lineSpacing);
    if (!(labels.lineSpacing >= 0.8 && labels.lineSpacing <= 3)) s.fail("line_spacing must be from 0.8 to 3 (times the font size)");
    labels.font = s.text("font", "");
    checkFont(s, labels.font);
    const double size = def_.font(labels.font).sizePt;
    labels.minFontSize = s.number("min_font_size", std::min(labels.minFontSize, size));
    if (!(labels.minFontSize > 0 && labels.minFontSize <= size))
      s.fail("min_font_size must be more than 0 and at most the font's size");
    const TableDef* master = def_.table(def_.masterTable);
    for (const toml::table* l : s.tables("line")) {
      Section ls(*l, source_, "label line " + std::to_string(labels.lines.size() + 1));
      ls.onlyKeys({"text"});
      try {
        labels.lines.push_back(parseLabelLine(ls.text("text"), *master));
      } catch (const Error& e) {
        ls.fail(e.what());
      }
    }
    if (labels.lines.empty()) s.fail("a label needs at least one [[labels.line]]");
    if (s.has("barcode")) labels.barcode = readLabelBarcode(sub(s, "barcode", "[labels.barcode]"), *master);
    def_.labels = std::move(labels);
  }

  // [labels.barcode]: zip = FIELD, piece_field = FIELD, place = "below" or "above".
  static LabelBarcodeDef readLabelBarcode(const Section& s, const TableDef& master) {
    s.onlyKeys({"zip", "piece_field", "place"});
    LabelBarcodeDef barcode;
    auto fieldIndex = [&](std::string_view key) {
      const std::string name = s.text(key);
      for (std::size_t i = 0; i < master.fields.size(); ++i)
        if (sameName(master.fields[i].name, name)) return static_cast<int>(i);
      s.fail("\"" + std::string(key) + "\": field \"" + name + "\" is not among the fields shown of " + master.name,
             s.table().get(key));
    };
    barcode.zipField = fieldIndex("zip");
    barcode.pieceField = fieldIndex("piece_field");
    const std::string place = s.text("place", "below");
    if (place != "below" && place != "above") s.fail("\"place\" must be below or above", s.table().get("place"));
    barcode.above = place == "above";
    return barcode;
  }

  void readBand(const toml::table& table) {
    Section s(table, source_, "band");
    s.onlyKeys({"kind", "name", "height", "object"});
    BandDef band;
    band.name = s.text("name");
    s = Section(table, source_, "band \"" + band.name + "\"");
    if (s.text("kind") != "Band") s.fail("kind must be \"Band\"");
    static const std::pair<const char*, BandKind> kNames[] = {
        {"#Report_Header", BandKind::ReportHeader}, {"#Page_Header", BandKind::PageHeader},
        {"#Record_Band", BandKind::Record},         {"#Page_Footer", BandKind::PageFooter},
        {"#Report_Footer", BandKind::ReportFooter}};
    bool known = false;
    for (const auto& [bandName, kind] : kNames) {
      if (band.name == bandName) {
        band.kind = kind;
        known = true;
      }
    }
    if (!known) s.fail("unknown band (known: #Report_Header, #Page_Header, #Record_Band, #Page_Footer, #Report_Footer)");
    for (const BandDef& b : def_.bands)
      if (b.kind == band.kind) s.fail("the band is defined twice");
    band.height = s.length("height");
    for (const toml::table* o : s.tables("object")) {
      ObjectDef object = readObject(*o, band.kind == BandKind::Record);
      if (object.box.bottom() > band.height + kSlack)
        fail(object, "it reaches below its band (" + std::to_string(band.height) + " in high)");
      band.objects.push_back(std::move(object));
    }
    def_.bands.push_back(std::move(band));
  }

  void checkBands(const Section& top) {
    if (def_.bands.size() != 5) top.fail("a report has five bands: #Report_Header, #Page_Header, #Record_Band, #Page_Footer, #Report_Footer");
    for (std::size_t i = 0; i < def_.bands.size(); ++i)
      if (def_.bands[i].kind != static_cast<BandKind>(i)) top.fail("band \"" + def_.bands[i].name + "\" is out of order");
    const PageDef& p = def_.page;
    const double room = p.height - p.marginTop - p.marginBottom - def_.band(BandKind::PageHeader).height -
                        def_.band(BandKind::PageFooter).height;
    if (room <= def_.band(BandKind::ReportHeader).height + kSlack) top.fail("the page header and footer leave no room for the body");
  }

  [[noreturn]] void fail(const ObjectDef& o, const std::string& why) const {
    throw Error(source_ + ": object \"" + o.name + "\" (line " + std::to_string(o.line) + "): " + why);
  }

  void checkFont(const Section& s, const std::string& id) const {
    if (!id.empty() && def_.fonts.count(id) == 0) s.fail("unknown font \"" + id + "\"");
  }

  // Resolves an expression and a display format name, checking that what
  // they name exists and fits.
  ValueDef readValue(const Section& s, const std::string& expression, const std::string& formatName,
                     const std::string& frameTable) const {
    ValueDef v;
    try {
      v.expression = parseValueExpression(expression);
    } catch (const Error& e) {
      s.fail(e.what());
    }
    if (!frameTable.empty() && v.expression.kind == ValueExpression::Kind::Field && v.expression.table.empty())
      v.expression.table = frameTable;
    if (v.expression.kind != ValueExpression::Kind::Today) {
      const TableDef* table = def_.table(v.expression.table);
      if (table == nullptr) s.fail("table \"" + v.expression.table + "\" is not in the data model");
      const FieldShown* field = table->field(v.expression.field);
      if (field == nullptr) s.fail("field \"" + v.expression.field + "\" is not among the fields shown of " + table->name);
      if (v.expression.kind == ValueExpression::Kind::Sum && !field->type.isNumeric())
        s.fail("Sum needs a numeric field; " + field->name + " is " + field->type.notation());
    }
    if (!formatName.empty()) {
      const auto it = def_.formats.find(formatName);
      if (it == def_.formats.end()) s.fail("unknown display format \"" + formatName + "\"");
      v.formatName = formatName;
      v.formatSpec = it->second;
    }
    return v;
  }

  Rect readRect(const Section& s, bool needHeight) const {
    Rect r;
    r.left = s.length("left");
    r.top = s.length("top", 0);
    r.width = s.length("width");
    r.height = needHeight ? s.length("height") : s.length("height", 0);
    if (r.width <= 0) s.fail("width must be more than 0");
    if (needHeight && r.height <= 0) s.fail("height must be more than 0");
    return r;
  }

  ObjectDef readObject(const toml::table& table, bool inRecordBand) {
    Section s(table, source_, "object");
    ObjectDef o;
    o.name = s.text("name");
    o.line = static_cast<int>(table.source().begin.line);
    s = Section(table, source_, "object \"" + o.name + "\"");
    const std::string kind = s.text("kind");
    if (kind == "Text") {
      s.onlyKeys({"kind", "name", "left", "top", "width", "height", "text", "font", "align"});
      o.kind = ObjectKind::Text;
      o.box = readRect(s, true);
      o.text = s.text("text");
      for (std::size_t at; (at = o.text.find("\r\n")) != std::string::npos;) o.text.replace(at, 2, "\n");
      o.font = s.text("font", "");
      o.align = s.align("align");
      checkFont(s, o.font);
    } else if (kind == "Field") {
      s.onlyKeys({"kind", "name", "left", "top", "width", "height", "value", "format", "font", "align", "object"});
      o.kind = ObjectKind::Field;
      o.box = readRect(s, true);
      o.font = s.text("font", "");
      o.align = s.align("align");
      checkFont(s, o.font);
      o.value = readValue(s, s.text("value"), s.text("format", ""), "");
      if (o.value.expression.kind == ValueExpression::Kind::Field)
        s.fail("a field outside a table frame shows a summary, a calculation or Today, not \"" + o.value.expression.text + "\"");
      int regions = 0;
      for (const toml::table* p : s.tables("object")) {
        ObjectDef part = readPart(*p, o);
        regions += part.kind == ObjectKind::EditRegion;
        o.parts.push_back(std::move(part));
      }
      if (!o.parts.empty() && regions != 1) s.fail("a labelled field has exactly one EditRegion");
    } else if (kind == "TableFrame") {
      if (!inRecordBand) s.fail("a table frame belongs in #Record_Band");
      readFrame(s, o);
    } else if (kind == "EditRegion") {
      s.fail("an EditRegion belongs inside a Field");
    } else {
      s.fail("unknown object kind \"" + kind + "\" (known: Text, Field, TableFrame, EditRegion)");
    }
    if (o.box.right() > def_.page.width + kSlack) s.fail("it reaches past the paper's right edge");
    return o;
  }

  // A part of a labelled field; its position is relative to the field.
  ObjectDef readPart(const toml::table& table, const ObjectDef& field) {
    Section s(table, source_, "object in field \"" + field.name + "\"");
    ObjectDef o;
    o.name = s.text("name");
    o.line = static_cast<int>(table.source().begin.line);
    s = Section(table, source_, "object \"" + o.name + "\" in field \"" + field.name + "\"");
    const std::string kind = s.text("kind");
    if (kind == "Text") {
      s.onlyKeys({"kind", "name", "left", "top", "width", "height", "text", "font", "align"});
      o.kind = ObjectKind::Text;
      o.text = s.text("text");
      o.box = readRect(s, false);
    } else if (kind == "EditRegion") {
      s.onlyKeys({"kind", "name", "left", "top", "width", "height", "font", "align"});
      o.kind = ObjectKind::EditRegion;
      o.box = readRect(s, false);
      o.value = field.value;
    } else {
      s.fail("a field holds a Text label and an EditRegion, not \"" + kind + "\"");
    }
    if (o.box.height == 0) o.box.height = field.box.height - o.box.top;
    o.font = s.text("font", o.kind == ObjectKind::EditRegion ? field.font : "");
    o.align = s.has("align") ? s.align("align") : (o.kind == ObjectKind::EditRegion ? field.align : Align::Left);
    checkFont(s, o.font);
    if (o.box.right() > field.box.width + kSlack || o.box.bottom() > field.box.height + kSlack)
      s.fail("it reaches outside its field");
    return o;
  }

  void readFrame(const Section& s, ObjectDef& o) {
    s.onlyKeys({"kind", "name", "left", "top", "width", "table", "header_height", "row_height", "row_offset",
                "first_column_inset", "heading_offset", "heading_font", "repeat_heading", "column"});
    o.kind = ObjectKind::TableFrame;
    FrameDef& f = o.frame;
    f.table = s.text("table");
    const TableDef* table = def_.table(f.table);
    if (table == nullptr) s.fail("table \"" + f.table + "\" is not in the data model");
    f.table = table->name;
    f.headerHeight = s.length("header_height", 0);
    f.rowHeight = s.length("row_height");
    if (f.rowHeight <= 0) s.fail("row_height must be more than 0");
    f.rowOffset = s.length("row_offset", 0);
    f.firstColumnInset = s.length("first_column_inset", 0);
    f.headingOffset = s.length("heading_offset", 0);
    f.headingFont = s.text("heading_font", "");
    checkFont(s, f.headingFont);
    f.repeatHeading = s.flag("repeat_heading", true);
    o.box = readRect(s, false);
    o.box.height = f.designHeight();
    double widths = 0;
    for (const toml::table* c : s.tables("column")) {
      Section cs(*c, source_, "column " + std::to_string(f.columns.size() + 1) + " of frame \"" + o.name + "\"");
      cs.onlyKeys({"width", "heading", "heading_align", "field", "format", "align", "font"});
      ColumnDef col;
      col.width = cs.length("width");
      col.heading = cs.text("heading", "");
      if (!col.heading.empty() && f.headerHeight == 0) cs.fail("a heading needs a heading row (header_height)");
      col.headingAlign = cs.align("heading_align");
      col.value = readValue(cs, "[" + bareName(table->name) + "." + cs.text("field") + "]", cs.text("format", ""), "");
      col.align = cs.align("align");
      col.font = cs.text("font", "");
      checkFont(cs, col.font);
      widths += col.width;
      f.columns.push_back(std::move(col));
    }
    if (f.columns.empty()) s.fail("a table frame needs at least one column");
    if (widths > o.box.width + kSlack) s.fail("its columns are wider than the frame");
    if (f.firstColumnInset >= f.columns.front().width) s.fail("first_column_inset is as wide as the first column");
  }

  const toml::table& root_;
  std::string source_;
  ReportDefinition def_;
};

}  // namespace

ReportDefinition parseReportDefinition(std::string_view text, const std::string& source) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    throw Error(source + ": line " + std::to_string(e.source().begin.line) + ", column " +
                std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
  }
  return Loader(root, source).load();
}

ReportDefinition loadReportDefinition(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("report definition " + file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return parseReportDefinition(text.str(), file.filename().string());
}

}  // namespace dbhost::render

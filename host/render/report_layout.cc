#include "render/report_layout.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "dbhost/error.h"

namespace dbhost::render {

int TableRows::column(std::string_view field) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (sameName(fields[i], field)) return static_cast<int>(i);
  return -1;
}

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

constexpr double kEpsilon = 1e-6;

// A place in the flow of pages.
struct Pos {
  int page = 1;
  double y = 0;
  friend bool operator<(const Pos& a, const Pos& b) { return a.page != b.page ? a.page < b.page : a.y < b.y - kEpsilon; }
};

// Drops trailing characters (whole UTF-8 sequences) until `line` fits.
// The text of an alpha value holds no line break.
std::string fitLine(std::string line, double width, const FontDef& font, TextMeasurer& measurer) {
  while (!line.empty() && measurer.width(line, font) > width + kEpsilon) {
    std::size_t cut = line.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  return line;
}

// An object of the record band once placed: its drawn extent and where its
// flow ended, for the objects under it.
struct Placed {
  double left, right, designBottom;
  Pos end;
};

class LayoutBuilder {
 public:
  LayoutBuilder(const ReportDefinition& def, RowSource& rows, const LayoutOptions& options, TextMeasurer& measurer)
      : def_(def), rows_(rows), options_(options), measurer_(measurer) {
    const PageDef& p = def.page;
    pageTop_ = p.marginTop;
    limit_ = p.height - p.marginBottom - def.band(BandKind::PageFooter).height;
    layout_.report = def.name;
    layout_.pageWidth = p.width;
    layout_.pageHeight = p.height;
  }

  Layout build() {
    const BandDef& reportHeader = def_.band(BandKind::ReportHeader);
    ensurePage(1);
    for (const ObjectDef& o : reportHeader.objects) placeStatic(o, Pos{1, pageTop_ + o.box.top});
    const Pos bandEnd = layoutRecordBand(Pos{1, bodyTop(1)});
    const BandDef& reportFooter = def_.band(BandKind::ReportFooter);
    // A report footer that shows nothing never starts a page of its own.
    if (!reportFooter.objects.empty()) {
      Pos footer = bandEnd;
      if (footer.y + reportFooter.height > limit_ + kEpsilon) footer = Pos{footer.page + 1, bodyTop(footer.page + 1)};
      ensurePage(footer.page);
      for (const ObjectDef& o : reportFooter.objects) placeStatic(o, Pos{footer.page, footer.y + o.box.top});
    }
    for (int page = 1; page <= static_cast<int>(layout_.pages.size()); ++page) {
      for (const ObjectDef& o : def_.band(BandKind::PageHeader).objects)
        placeStatic(o, Pos{page, headerTop(page) + o.box.top});
      for (const ObjectDef& o : def_.band(BandKind::PageFooter).objects) placeStatic(o, Pos{page, limit_ + o.box.top});
    }
    return std::move(layout_);
  }

 private:
  double headerTop(int page) const {
    return pageTop_ + (page == 1 ? def_.band(BandKind::ReportHeader).height : 0);
  }
  double bodyTop(int page) const { return headerTop(page) + def_.band(BandKind::PageHeader).height; }

  void ensurePage(int page) {
    while (static_cast<int>(layout_.pages.size()) < page) layout_.pages.emplace_back();
  }

  // The record band, printed once from `start`. Returns where it ends.
  Pos layoutRecordBand(Pos start) {
    const BandDef& band = def_.band(BandKind::Record);
    std::vector<const ObjectDef*> order;
    for (const ObjectDef& o : band.objects) order.push_back(&o);
    std::stable_sort(order.begin(), order.end(),
                     [](const ObjectDef* a, const ObjectDef* b) { return a->box.top < b->box.top - kEpsilon; });
    std::vector<Placed> placed;
    Pos bandEnd{start.page, start.y + band.height};
    for (const ObjectDef* o : order) {
      // An object under others in its column keeps its distance to the one
      // directly above it (the lowest drawn bottom; those further up move
      // it only through that one). Others stay where the definition puts
      // them.
      Pos at{start.page, start.y + o->box.top};
      const Placed* above = nullptr;
      for (const Placed& p : placed) {
        const bool overlaps = p.left < o->box.right() - kEpsilon && o->box.left < p.right - kEpsilon;
        if (!overlaps || p.designBottom > o->box.top + kEpsilon) continue;
        const bool lower = above == nullptr || p.designBottom > above->designBottom + kEpsilon;
        const bool level = above != nullptr && std::abs(p.designBottom - above->designBottom) <= kEpsilon;
        if (lower || (level && above->end < p.end)) above = &p;
      }
      if (above != nullptr) at = Pos{above->end.page, above->end.y + (o->box.top - above->designBottom)};
      const Pos end = o->kind == ObjectKind::TableFrame ? placeFrame(*o, at) : placeFlowing(*o, at);
      placed.push_back({o->box.left, o->box.right(), o->box.bottom(), end});
      Pos padded{end.page, std::min(limit_, end.y + (band.height - o->box.bottom()))};
      if (bandEnd < padded) bandEnd = padded;
    }
    return bandEnd;
  }

  // A Text or Field of the record band at `at`, or at the top of the next
  // page when it does not fit. Returns its end.
  Pos placeFlowing(const ObjectDef& o, Pos at) {
    if (at.y + o.box.height > limit_ + kEpsilon) at = Pos{at.page + 1, bodyTop(at.page + 1)};
    ensurePage(at.page);
    placeStatic(o, at);
    return Pos{at.page, at.y + o.box.height};
  }

  // Emits the boxes of a Text or Field whose top lies at `at`.
  void placeStatic(const ObjectDef& o, Pos at) {
    if (o.kind == ObjectKind::Text) {
      emit(at.page, o.box.left, at.y, o.box.width, o.box.height, def_.font(o.font), o.align, o.text, o.name);
      return;
    }
    assert(o.kind == ObjectKind::Field);
    const std::string value = formatted(o.value, evaluate(o.value, o.name), o.name);
    if (o.parts.empty()) {
      emit(at.page, o.box.left, at.y, o.box.width, o.box.height, def_.font(o.font), o.align, value, o.name);
      return;
    }
    for (const ObjectDef& part : o.parts) {
      const std::string& text = part.kind == ObjectKind::Text ? part.text : value;
      emit(at.page, o.box.left + part.box.left, at.y + part.box.top, part.box.width, part.box.height,
           def_.font(part.font), part.align, text, part.kind == ObjectKind::Text ? part.name : o.name);
    }
  }

  // A table frame from `at`: its heading row, then a value row per record,
  // continuing on new pages as needed. Returns where its last row ends.
  Pos placeFrame(const ObjectDef& o, Pos at) {
    const FrameDef& f = o.frame;
    const TableRows& table = rows_.rows(f.table);
    std::vector<int> columns;
    for (const ColumnDef& c : f.columns) {
      const int index = table.column(c.value.expression.field);
      if (index < 0) throw Error("report " + def_.name + ": frame " + o.name + ": table " + f.table + " has no field " + c.value.expression.field);
      columns.push_back(index);
    }
    const bool hasHeading = f.headerHeight > 0;
    // A heading row is never left alone at the foot of a page.
    if (at.y + f.headerHeight + f.rowOffset + f.rowHeight > limit_ + kEpsilon) at = Pos{at.page + 1, bodyTop(at.page + 1)};
    ensurePage(at.page);
    if (hasHeading) emitHeading(o, at);
    Pos y{at.page, at.y + f.headerHeight + f.rowOffset};
    for (const auto& row : table.rows) {
      if (y.y + f.rowHeight > limit_ + kEpsilon) {
        y = Pos{y.page + 1, bodyTop(y.page + 1)};
        ensurePage(y.page);
        if (hasHeading && f.repeatHeading) {
          emitHeading(o, y);
          y.y += f.headerHeight;
        }
        y.y += f.rowOffset;
      }
      double x = o.box.left;
      for (std::size_t c = 0; c < f.columns.size(); ++c) {
        const ColumnDef& col = f.columns[c];
        const double inset = c == 0 ? f.firstColumnInset : 0;
        const Value& value = row[static_cast<std::size_t>(columns[c])];
        emit(y.page, x + inset, y.y, col.width - inset, f.rowHeight, def_.font(col.font), col.align,
             formatted(col.value, value, o.name), o.name, col.value.formatSpec.empty());
        x += col.width;
      }
      y.y += f.rowHeight;
    }
    return y;
  }

  void emitHeading(const ObjectDef& o, Pos at) {
    const FrameDef& f = o.frame;
    double x = o.box.left;
    for (std::size_t c = 0; c < f.columns.size(); ++c) {
      const ColumnDef& col = f.columns[c];
      const double inset = c == 0 ? f.firstColumnInset : 0;
      if (!col.heading.empty())
        emit(at.page, x + inset, at.y + f.headingOffset, col.width - inset, f.headerHeight - f.headingOffset,
             def_.font(f.headingFont), col.headingAlign, col.heading, o.name);
      x += col.width;
    }
  }

  // The value of a summary, calculation or special field.
  Value evaluate(const ValueDef& v, const std::string& object) {
    const ValueExpression& e = v.expression;
    if (e.kind == ValueExpression::Kind::Today) return options_.today;
    const TableDef* tableDef = def_.table(e.table);
    assert(tableDef != nullptr);  // the loader resolved every reference
    const TableRows& table = rows_.rows(tableDef->name);
    const int column = table.column(e.field);
    if (column < 0) throw Error("report " + def_.name + ": field " + object + ": table " + tableDef->name + " has no field " + e.field);
    if (e.kind == ValueExpression::Kind::Count) {
      std::int64_t count = 0;
      for (const auto& row : table.rows) count += !isBlank(row[static_cast<std::size_t>(column)]);
      return count;
    }
    // Sum: exact for money and integers; blanks add nothing.
    const TypeKind kind = tableDef->field(e.field)->type.kind;
    Money money;
    std::int64_t integer = 0;
    double number = 0;
    for (const auto& row : table.rows) {
      const Value& value = row[static_cast<std::size_t>(column)];
      if (const auto* m = std::get_if<Money>(&value)) money.units += m->units;
      if (const auto* i = std::get_if<std::int64_t>(&value)) integer += *i;
      if (const auto* d = std::get_if<double>(&value)) number += *d;
    }
    if (kind == TypeKind::Money) return Money{money.units + Money::fromDouble(number + static_cast<double>(integer)).units};
    if (kind == TypeKind::Integer) return integer + static_cast<std::int64_t>(number);
    return number + static_cast<double>(integer) + money.toDouble();
  }

  std::string formatted(const ValueDef& v, const Value& value, const std::string& object) const {
    if (v.formatSpec.empty()) return displayText(value);
    try {
      return format::formatValue(v.formatSpec, value, options_.regional);
    } catch (const Error& e) {
      throw Error("report " + def_.name + ": object " + object + ", display format \"" + v.formatName + "\": " + e.what());
    }
  }

  // Adds a box. A value shown as stored (an alpha field) is cut to its
  // box; fixed texts and formatted values are shown whole, as a cut number
  // would be read as another number.
  void emit(int page, double x, double y, double w, double h, const FontDef& font, Align align,
            const std::string& text, const std::string& object, bool fit = false) {
    ensurePage(page);
    Box box{page, x, y, w, h, font, align, fit ? fitLine(text, w, font, measurer_) : text, object};
    layout_.pages[static_cast<std::size_t>(page - 1)].boxes.push_back(std::move(box));
  }

  const ReportDefinition& def_;
  RowSource& rows_;
  const LayoutOptions& options_;
  TextMeasurer& measurer_;
  double pageTop_ = 0;
  double limit_ = 0;  // the top of the page footer
  Layout layout_;
};

}  // namespace

void MemoryRowSource::add(const std::string& table, TableRows rows) { tables_[upper(table)] = std::move(rows); }

const TableRows& MemoryRowSource::rows(const std::string& table) {
  const auto it = tables_.find(upper(table));
  if (it == tables_.end()) throw Error("report: no rows for table " + table);
  return it->second;
}

double ApproximateMeasurer::width(std::string_view text, const FontDef& font) {
  std::size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  return static_cast<double>(characters) * emFraction_ * font.sizePt / 72.0;
}

Layout layoutReport(const ReportDefinition& definition, RowSource& rows, const LayoutOptions& options,
                    TextMeasurer& measurer) {
  return LayoutBuilder(definition, rows, options, measurer).build();
}

std::string describeLayout(const Layout& layout) {
  std::string out = layout.report + ": " + std::to_string(layout.pages.size()) +
                    (layout.pages.size() == 1 ? " page\n" : " pages\n");
  char line[160];
  for (std::size_t p = 0; p < layout.pages.size(); ++p) {
    out += "page " + std::to_string(p + 1) + "\n";
    for (const Box& b : layout.pages[p].boxes) {
      std::string text = b.text;
      for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "|");
      const char* align = b.align == Align::Left ? "left" : b.align == Align::Center ? "center" : "right";
      std::snprintf(line, sizeof line, "  %-15s x=%.2f y=%.2f w=%.2f h=%.2f font=%s %s ", b.object.c_str(), b.x, b.y,
                    b.w, b.h, b.font.id.c_str(), align);
      out += line;
      out += "\"" + text + "\"\n";
    }
  }
  return out;
}

}  // namespace dbhost::render

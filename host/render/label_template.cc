// Reading the label-template database with libxml2.
#include "render/label_template.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "dbhost/error.h"

#ifndef DBHOST_LABEL_TEMPLATES
#define DBHOST_LABEL_TEMPLATES "/usr/share/libglabels-3.0/templates"
#endif

namespace dbhost::render {

namespace {

// The longest side of a page a PDF may have (14,400 points).
constexpr double kMaxPaperSide = 200;
// More labels on one sheet than any maker's sheet has by far.
constexpr std::size_t kMaxLabels = 10000;

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDoc readXml(const std::filesystem::path& file) {
  XmlDoc doc(xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) throw Error("label templates: " + file.string() + " is not a readable template file");
  return doc;
}

bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// A name as users type it: lower case, runs of blanks as one space.
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// One template element with the document that holds it.
struct Found {
  const xmlNode* node = nullptr;
  std::string name;
};

class Database {
 public:
  explicit Database(const std::filesystem::path& folder) : folder_(folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
      throw Error("label templates: the template folder " + folder.string() +
                  " does not exist (install the label-template database: scripts/setup.sh)");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      if (file.size() > 14 && file.compare(file.size() - 14, 14, "-templates.xml") == 0) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) throw Error("label templates: " + folder.string() + " holds no template files");
    for (const auto& file : files) {
      docs_.push_back(readXml(file));
      for (const xmlNode* n = xmlDocGetRootElement(docs_.back().get())->children; n != nullptr; n = n->next) {
        if (!named(n, "Template")) continue;
        const std::string name = attribute(n, "brand").value_or("") + " " + attribute(n, "part").value_or("");
        templates_.emplace(folded(name), Found{n, name});
      }
    }
  }

  const Found* find(std::string_view name) const {
    const auto it = templates_.find(folded(name));
    return it == templates_.end() ? nullptr : &it->second;
  }

  // Up to five names closest to `name`: those that begin with it, then
  // those that hold it, then the rest, each by spelling distance.
  std::vector<std::string> closest(std::string_view name) const {
    const std::string wanted = folded(name);
    std::vector<std::tuple<int, std::size_t, std::string>> ranked;
    for (const auto& [key, found] : templates_) {
      const std::size_t at = wanted.empty() ? std::string::npos : key.find(wanted);
      ranked.emplace_back(at == 0 ? 0 : at != std::string::npos ? 1 : 2, editDistance(wanted, key), found.name);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && out.size() < 5; ++i) out.push_back(std::get<2>(ranked[i]));
    return out;
  }

  // The paper of size id `id` in inches.
  std::pair<double, double> paper(const std::string& id) const {
    const std::filesystem::path file = folder_ / "paper-sizes.xml";
    const XmlDoc doc = readXml(file);
    for (const xmlNode* n = xmlDocGetRootElement(doc.get())->children; n != nullptr; n = n->next) {
      if (named(n, "Paper-size") && attribute(n, "id") == id)
        return {labelLengthInInches(attribute(n, "width").value_or("")),
                labelLengthInInches(attribute(n, "height").value_or(""))};
    }
    throw Error("label templates: paper size \"" + id + "\" is not in " + file.string());
  }

 private:
  std::filesystem::path folder_;
  std::vector<XmlDoc> docs_;
  std::map<std::string, Found> templates_;  // by folded name
};

double lengthOf(const xmlNode* node, const char* name, const std::string& templ, double fallback = -1) {
  const auto text = attribute(node, name);
  if (!text) {
    if (fallback >= 0) return fallback;
    throw Error("label template \"" + templ + "\": its label has no " + name);
  }
  try {
    return labelLengthInInches(*text);
  } catch (const Error& e) {
    throw Error("label template \"" + templ + "\": " + name + ": " + e.what());
  }
}

int countOf(const xmlNode* node, const char* name, const std::string& templ) {
  const auto text = attribute(node, name);
  char* end = nullptr;
  const long n = text ? std::strtol(text->c_str(), &end, 10) : 0;
  if (!text || end == text->c_str() || *end != '\0' || n < 1 || n > 1000)
    throw Error("label template \"" + templ + "\": a layout has no valid " + name);
  return static_cast<int>(n);
}

// The template whose geometry `found` has: itself, or the part its chain of
// equivalents ends at. Throws dbhost::Error for a missing part and for a
// chain that comes back on itself, naming the chain.
const xmlNode* geometryOf(const Database& db, const Found& found) {
  const xmlNode* t = found.node;
  std::vector<const xmlNode*> seen{t};
  std::string chain = "\"" + found.name + "\"";
  while (const auto equiv = attribute(t, "equiv")) {
    const std::string target = attribute(t, "brand").value_or("") + " " + *equiv;
    const Found* next = db.find(target);
    if (next == nullptr)
      throw Error("label template \"" + found.name + "\" names the equivalent \"" + target + "\", which is not in the database");
    chain += " -> \"" + next->name + "\"";
    if (std::find(seen.begin(), seen.end(), next->node) != seen.end())
      throw Error("label template \"" + found.name + "\" has no geometry of its own: its equivalents form a loop (" + chain + ")");
    seen.push_back(next->node);
    t = next->node;
  }
  return t;
}

// Refuses a paper that no page can have: not positive, or longer than a
// PDF page may be.
void checkPaper(const LabelSheet& sheet, const std::string& templ) {
  const auto fits = [](double side) { return side > 0 && side <= kMaxPaperSide; };
  if (!fits(sheet.paperWidth) || !fits(sheet.paperHeight)) {
    char size[96];
    std::snprintf(size, sizeof size, "%g x %g in", sheet.paperWidth, sheet.paperHeight);
    throw Error("label template \"" + templ + "\": its paper of " + size + " cannot be printed (a page is more than 0 and at most " +
                std::to_string(static_cast<int>(kMaxPaperSide)) + " in a side)");
  }
}

// Refuses a layout of several labels along a line whose pitch puts them on
// top of each other: less than half a label apart.
void checkPitch(int count, double pitch, double size, const char* name, const std::string& templ) {
  if (count > 1 && !(std::abs(pitch) >= size / 2)) {
    char text[160];
    std::snprintf(text, sizeof text, "a layout puts %d labels %g in apart (%s) that are %g in long, on top of each other", count,
                  pitch, name, size);
    throw Error("label template \"" + templ + "\": " + text);
  }
}

LabelSheet sheetOf(const Database& db, const Found& found) {
  // An equivalent part shares the geometry of the part it names.
  const xmlNode* t = geometryOf(db, found);
  LabelSheet sheet;
  sheet.name = found.name;
  sheet.description = attribute(t, "_description").value_or(attribute(t, "description").value_or(""));
  const std::string size = attribute(t, "size").value_or("");
  if (size == "Other" || size.empty()) {
    sheet.paperWidth = lengthOf(t, "width", found.name);
    sheet.paperHeight = lengthOf(t, "height", found.name);
  } else {
    std::tie(sheet.paperWidth, sheet.paperHeight) = db.paper(size);
  }
  checkPaper(sheet, found.name);
  const xmlNode* label = nullptr;
  for (const xmlNode* n = t->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || xmlStrncmp(n->name, reinterpret_cast<const xmlChar*>("Label-"), 6) != 0) continue;
    if (label != nullptr)
      throw Error("label template \"" + found.name + "\" has labels of more than one shape; choose another template");
    label = n;
  }
  if (label == nullptr) throw Error("label template \"" + found.name + "\" defines no label");
  if (!named(label, "Label-rectangle"))
    throw Error("label template \"" + found.name + "\" has " + std::string(reinterpret_cast<const char*>(label->name) + 6) +
                " labels; address labels need a template of rectangular labels");
  sheet.labelWidth = lengthOf(label, "width", found.name);
  sheet.labelHeight = lengthOf(label, "height", found.name);
  sheet.cornerRadius = lengthOf(label, "round", found.name, 0);
  if (!(sheet.labelWidth > 0 && sheet.labelHeight > 0))
    throw Error("label template \"" + found.name + "\": its labels have no size");
  for (const xmlNode* n = label->children; n != nullptr; n = n->next) {
    if (named(n, "Markup-margin")) sheet.markupMargin = std::max(sheet.markupMargin, lengthOf(n, "size", found.name, 0));
    if (!named(n, "Layout")) continue;
    const int nx = countOf(n, "nx", found.name), ny = countOf(n, "ny", found.name);
    const double x0 = lengthOf(n, "x0", found.name, 0), y0 = lengthOf(n, "y0", found.name, 0);
    const double dx = lengthOf(n, "dx", found.name, 0), dy = lengthOf(n, "dy", found.name, 0);
    checkPitch(nx, dx, sheet.labelWidth, "dx", found.name);
    checkPitch(ny, dy, sheet.labelHeight, "dy", found.name);
    if (sheet.cells.size() + static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) > kMaxLabels)
      throw Error("label template \"" + found.name + "\" has more than " + std::to_string(kMaxLabels) +
                  " labels on a sheet");
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) sheet.cells.push_back({x0 + x * dx, y0 + y * dy, sheet.labelWidth, sheet.labelHeight});
  }
  if (sheet.cells.empty()) throw Error("label template \"" + found.name + "\" has no layout of labels");
  // Across then down; labels whose tops differ by less than a point share a row.
  std::stable_sort(sheet.cells.begin(), sheet.cells.end(), [](const Rect& a, const Rect& b) {
    if (std::abs(a.top - b.top) >= 1.0 / 72) return a.top < b.top;
    return a.left < b.left;
  });
  for (const Rect& c : sheet.cells) {
    if (c.left < -0.01 || c.top < -0.01 || c.right() > sheet.paperWidth + 0.01 || c.bottom() > sheet.paperHeight + 0.01)
      throw Error("label template \"" + found.name + "\" places labels off its paper");
  }
  return sheet;
}

}  // namespace

std::filesystem::path defaultLabelTemplateFolder() { return DBHOST_LABEL_TEMPLATES; }

double labelLengthInInches(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(value)) throw Error("\"" + s + "\" is not a length");
  const std::string unit(end);
  static const std::pair<const char*, double> kUnits[] = {
      {"", 1.0 / 72}, {"pt", 1.0 / 72}, {"in", 1.0}, {"mm", 1.0 / 25.4}, {"cm", 1.0 / 2.54}, {"pc", 1.0 / 6}};
  for (const auto& [name, inches] : kUnits)
    if (unit == name) return value * inches;
  throw Error("\"" + s + "\" has an unknown unit (known: pt, in, mm, cm, pc)");
}

LabelSheet readLabelTemplate(std::string_view name, const std::filesystem::path& folder) {
  const Database db(folder);
  const Found* found = db.find(name);
  if (found == nullptr) {
    std::string close;
    for (const std::string& n : db.closest(name)) close += (close.empty() ? "" : ", ") + ("\"" + n + "\"");
    throw Error("label template \"" + std::string(name) + "\" is not in the template database " + folder.string() +
                "; close names: " + close);
  }
  return sheetOf(db, *found);
}

}  // namespace dbhost::render

#include "render/label_line.h"

#include <cassert>

#include "dbhost/error.h"

namespace dbhost::render {

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The length of the line break or control character at `text[at]`, and
// whether it breaks the line; 0 when `text[at]` begins ordinary text. CR LF
// is one break; so are LF, CR, VT, FF, NEL, U+2028 and U+2029. C1
// controls are read in their UTF-8 form (C2 80 to C2 9F).
struct Control {
  std::size_t length = 0;
  bool breaksLine = false;
};
Control controlAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned c = byte(at);
  if (c == '\r') return {byte(at + 1) == '\n' ? 2u : 1u, true};
  if (c == '\n' || c == '\v' || c == '\f') return {1, true};
  if (c < 0x20 || c == 0x7F) return {1, false};
  if (c == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return {2, byte(at + 1) == 0x85};
  if (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) return {3, true};
  return {};
}

// Appends the lines of `text` to `out`: a line at each of its line breaks,
// every other control character a space, each line trimmed, empty lines
// left out. So no control character ever reaches a painter.
void appendLines(const std::string& text, std::vector<std::string>& out) {
  std::string line;
  const auto endLine = [&] {
    if (std::string shown = trimmed(line); !shown.empty()) out.push_back(std::move(shown));
    line.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const Control control = controlAt(text, at);
    if (control.length == 0) {
      line += text[at++];
      continue;
    }
    if (control.breaksLine) {
      endLine();
    } else {
      line += ' ';
    }
    at += control.length;
  }
  endLine();
}

}  // namespace

LabelLineDef parseLabelLine(const std::string& text, const TableDef& master) {
  LabelLineDef line;
  line.source = text;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('{', at);
    if (open != at) {
      const std::string literal = text.substr(at, open == std::string::npos ? std::string::npos : open - at);
      if (literal.find('}') != std::string::npos) throw Error("a \"}\" without its \"{\" in \"" + text + "\"");
      line.parts.push_back({false, literal, -1});
      if (open == std::string::npos) break;
    }
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) throw Error("a \"{\" without its \"}\" in \"" + text + "\"");
    const std::string field = text.substr(open + 1, close - open - 1);
    int index = -1;
    for (std::size_t i = 0; i < master.fields.size(); ++i)
      if (sameName(master.fields[i].name, field)) index = static_cast<int>(i);
    if (index < 0) throw Error("field \"" + field + "\" is not among the fields shown of " + master.name);
    line.parts.push_back({true, master.fields[static_cast<std::size_t>(index)].name, index});
    at = close + 1;
  }
  bool anyField = false;
  for (const auto& p : line.parts) anyField = anyField || p.isField;
  if (!anyField) throw Error("a label line shows at least one field, in braces: \"" + text + "\"");
  return line;
}

std::vector<std::string> composeLabelLines(const LabelsDef& labels, const std::vector<Value>& record) {
  std::vector<std::string> out;
  std::vector<std::string> values;
  for (const LabelLineDef& line : labels.lines) {
    values.assign(line.parts.size(), std::string());
    bool any = false;
    for (std::size_t i = 0; i < line.parts.size(); ++i) {
      const auto& part = line.parts[i];
      if (!part.isField) continue;
      assert(part.field >= 0 && static_cast<std::size_t>(part.field) < record.size());
      values[i] = trimmed(displayText(record[static_cast<std::size_t>(part.field)]));
      any = any || !values[i].empty();
    }
    if (!any) continue;
    // Texts before the line's first field and after its last are kept;
    // between two fields shown, the text right after the first of them.
    std::string text;
    std::size_t lastShown = line.parts.size();
    for (std::size_t i = 0; i < line.parts.size(); ++i) {
      if (!line.parts[i].isField) {
        if (lastShown == line.parts.size() && i == 0) text += line.parts[i].text;
        continue;
      }
      if (values[i].empty()) continue;
      if (lastShown != line.parts.size() && lastShown + 1 < i && !line.parts[lastShown + 1].isField)
        text += line.parts[lastShown + 1].text;
      text += values[i];
      lastShown = i;
    }
    if (!line.parts.back().isField) {
      bool fieldsAfter = false;
      for (std::size_t j = lastShown + 1; j + 1 < line.parts.size(); ++j) fieldsAfter = fieldsAfter || line.parts[j].isField;
      if (!fieldsAfter) text += line.parts.back().text;
    }
    appendLines(text, out);
  }
  return out;
}

}  // namespace dbhost::render

#include "io/import_columns.h"

#include <algorithm>

#include "dbhost/error.h"
#include "io/field_text.h"
#include "io/text_excerpt.h"
#include "store/table_format.h"

namespace dbhost::io {

namespace {

int findName(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (sameName(names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// "Name, Address 1, City, ST, ZIP Code" (the first 30 columns of a wide
// header, then how many more).
std::string columnList(const std::vector<std::string>& header) {
  constexpr size_t kShown = 30;
  std::string list;
  for (size_t i = 0; i < header.size() && i < kShown; ++i) {
    if (i > 0) list += ", ";
    list += quotedExcerpt(header[i], 30);
  }
  if (header.size() > kShown) list += " and " + std::to_string(header.size() - kShown) + " more";
  return list;
}

[[noreturn]] void noSuchColumn(std::string_view name, std::string_view what, const std::vector<std::string>& header) {
  throw Error("the header has no column " + quotedExcerpt(name) + " " + std::string(what) + "; its columns are " +
              columnList(header));
}

std::string ordinal(int n) {
  switch (n) {
    case 2: return "second";
    case 3: return "third";
    case 4: return "fourth";
    case 5: return "fifth";
    default: return std::to_string(n) + "th";
  }
}

// The header's names with a name of its own for every column of no name
// ("Column 7") and every repeated one ("Address 2"), none the same as
// another or as a name in the header; notes on each in `notes` (per column,
// empty for a column keeping its name).
std::vector<std::string> ownNames(const std::vector<std::string>& header, std::vector<std::string>& notes) {
  std::vector<std::string> names;
  notes.assign(header.size(), "");
  const auto taken = [&](const std::string& name) { return findName(header, name) >= 0 || findName(names, name) >= 0; };
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string& name = header[i];
    if (name.empty()) {
      std::string own = "Column " + std::to_string(i + 1);
      for (int n = 2; taken(own); ++n) own = "Column " + std::to_string(i + 1) + "." + std::to_string(n);
      notes[i] = "column " + std::to_string(i + 1) + " has no name: \"" + own + "\"";
      names.push_back(own);
      continue;
    }
    int seen = 0;
    for (size_t j = 0; j < i; ++j) seen += sameName(header[j], name);
    if (seen == 0) {
      names.push_back(name);
      continue;
    }
    int n = seen + 1;
    std::string own = name + " " + std::to_string(n);
    while (taken(own)) own = name + " " + std::to_string(++n);
    notes[i] = "the " + ordinal(seen + 1) + " " + quotedExcerpt(name) + " is \"" + own + "\"";
    names.push_back(own);
  }
  return names;
}

struct Join {
  std::string name;
  std::string from;  // as written: "First Name+Last Name"
  std::vector<size_t> columns;
};

// The columns of a join "First Name+Last Name", by the columns' names.
std::vector<size_t> joinedColumns(std::string_view from, const std::vector<std::string>& names) {
  std::vector<size_t> columns;
  size_t start = 0;
  for (;;) {
    const size_t plus = from.find('+', start);
    const std::string_view part = trimSpaces(from.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (part.empty()) {
      throw Error("--map " + quotedExcerpt(from) + " names an empty column: join columns as \"First Name+Last Name=Name\"");
    }
    const int index = findName(names, part);
    if (index < 0) noSuchColumn(part, "to join", names);
    columns.push_back(static_cast<size_t>(index));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return columns;
}

}  // namespace

ImportColumns importColumns(const std::vector<std::string>& header, const ImportOptions& options) {
  std::vector<std::string> notes;
  const std::vector<std::string> names = ownNames(header, notes);
  std::vector<std::string> fieldNames = names;  // per column, after --map
  std::vector<bool> renamed(header.size(), false);
  std::vector<Join> joins;
  for (const auto& [from, to] : options.names) {
    const std::string_view column = trimSpaces(from);
    const int index = findName(names, column);
    if (index >= 0) {
      fieldNames[static_cast<size_t>(index)] = trimSpaces(to);
      renamed[static_cast<size_t>(index)] = true;
    } else if (column.find('+') != std::string_view::npos) {
      joins.push_back(Join{std::string(trimSpaces(to)), std::string(column), joinedColumns(column, names)});
    } else {
      noSuchColumn(column, "to rename", names);
    }
  }

  ImportColumns columns;
  std::vector<std::string> written;  // per field, what the user wrote or the header has
  std::vector<int> fieldOfColumn(header.size(), -1);
  for (size_t i = 0; i < header.size(); ++i) {
    for (const Join& join : joins) {
      if (*std::min_element(join.columns.begin(), join.columns.end()) != i) continue;
      columns.schema.push_back(Field{join.name, FieldType::alpha(1)});
      columns.sources.push_back(join.columns);
      columns.droppable.push_back(false);
      written.push_back(join.from);
    }
    fieldOfColumn[i] = static_cast<int>(columns.schema.size());
    columns.schema.push_back(Field{fieldNames[i], FieldType::alpha(1)});
    columns.sources.push_back({i});
    columns.droppable.push_back(header[i].empty() && !renamed[i]);
    written.push_back(names[i]);
    if (!notes[i].empty() && !renamed[i]) columns.named.push_back(notes[i]);
  }
  columns.typeGiven.assign(columns.schema.size(), false);
  for (size_t i = 0; i < columns.schema.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (sameName(columns.schema[i].name, columns.schema[j].name)) {
        throw Error("the columns " + quotedExcerpt(written[j]) + " and " + quotedExcerpt(written[i]) +
                    " would both be named " + quotedExcerpt(columns.schema[i].name) + ": rename one of them too");
      }
    }
  }
  // A field by the table's name, else the field of the header column of that name.
  const auto findColumn = [&](std::string_view name) {
    const int index = findField(columns.schema, name);
    if (index >= 0) return index;
    const int column = findName(names, name);
    return column >= 0 ? fieldOfColumn[static_cast<size_t>(column)] : -1;
  };
  for (const auto& [name, type] : options.types) {
    const int index = findColumn(name);
    if (index < 0) noSuchColumn(name, "to give a type", names);
    columns.schema[static_cast<size_t>(index)].type = type;
    columns.typeGiven[static_cast<size_t>(index)] = true;
    columns.droppable[static_cast<size_t>(index)] = false;
  }
  if (!options.zipField.empty()) {
    columns.zipField = findColumn(options.zipField);
    if (columns.zipField < 0) noSuchColumn(options.zipField, "to normalize as ZIP codes", names);
    columns.droppable[static_cast<size_t>(columns.zipField)] = false;
    const Field& zip = columns.schema[static_cast<size_t>(columns.zipField)];
    if (zip.type.kind != TypeKind::Alpha) {
      throw Error("the ZIP field " + zip.name + " is given type " + zip.type.notation() +
                  "; ZIP codes are alpha text (leading zeros kept)");
    }
  }
  store::validateSchema(columns.schema);
  return columns;
}

std::vector<size_t> dropEmptyColumns(ImportColumns& columns, const std::vector<bool>& hasValue) {
  std::vector<size_t> dropped;
  ImportColumns kept;
  kept.named = std::move(columns.named);
  for (size_t i = 0; i < columns.schema.size(); ++i) {
    if (columns.droppable[i] && !hasValue[i]) {
      dropped.push_back(columns.sources[i].front() + 1);
      continue;
    }
    if (static_cast<int>(i) == columns.zipField) kept.zipField = static_cast<int>(kept.schema.size());
    kept.schema.push_back(columns.schema[i]);
    kept.typeGiven.push_back(columns.typeGiven[i]);
    kept.sources.push_back(columns.sources[i]);
    kept.droppable.push_back(columns.droppable[i]);
  }
  if (dropped.empty()) {
    columns.named = std::move(kept.named);
    return dropped;
  }
  // A dropped column is not named in the summary ("column 7 has no name").
  for (size_t column : dropped) {
    const std::string note = "column " + std::to_string(column) + " has no name: ";
    std::erase_if(kept.named, [&](const std::string& n) { return n.rfind(note, 0) == 0; });
  }
  if (kept.schema.empty()) throw Error("every column has no name and no values: the file holds no fields");
  columns = std::move(kept);
  return dropped;
}

ImportRow::ImportRow(const ImportColumns& columns)
    : sources_(columns.sources),
      fields_(columns.schema.size()),
      chars_(columns.schema.size(), 0),
      joined_(columns.schema.size()) {}

void ImportRow::read(const CsvReader& reader) {
  for (size_t i = 0; i < sources_.size(); ++i) {
    const std::vector<size_t>& from = sources_[i];
    if (from.size() == 1) {
      fields_[i] = reader.field(from.front());
      chars_[i] = reader.fieldChars(from.front());
      continue;
    }
    std::string& text = joined_[i];
    text.clear();
    int chars = 0;
    for (size_t column : from) {
      const std::string_view whole = reader.field(column);
      const std::string_view part = trimSpaces(whole);
      if (part.empty()) continue;
      if (!text.empty()) {
        text += ' ';
        ++chars;
      }
      text += part;
      chars += reader.fieldChars(column) - static_cast<int>(whole.size() - part.size());  // spaces are one byte
    }
    fields_[i] = text;
    chars_[i] = chars;
  }
}

}  // namespace dbhost::io

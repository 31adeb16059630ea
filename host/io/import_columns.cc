#include "io/import_columns.h"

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

// The field for `name`: a field of the table by that name, else the field
// of the header column of that name.
int findColumn(const ImportColumns& columns, const std::vector<std::string>& header, std::string_view name) {
  const int index = findField(columns.schema, name);
  return index >= 0 ? index : findName(header, name);
}

}  // namespace

ImportColumns importColumns(const std::vector<std::string>& header, const ImportOptions& options) {
  ImportColumns columns;
  for (const auto& name : header) columns.schema.push_back(Field{name, FieldType::alpha(1)});
  columns.typeGiven.assign(header.size(), false);
  for (const auto& [from, to] : options.names) {
    const int index = findName(header, trimSpaces(from));
    if (index < 0) noSuchColumn(trimSpaces(from), "to rename", header);
    columns.schema[static_cast<size_t>(index)].name = trimSpaces(to);
  }
  for (size_t i = 0; i < columns.schema.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (sameName(columns.schema[i].name, columns.schema[j].name)) {
        throw Error("the columns " + quotedExcerpt(header[j]) + " and " + quotedExcerpt(header[i]) +
                    " would both be named " + quotedExcerpt(columns.schema[i].name) + ": rename one of them too");
      }
    }
  }
  for (const auto& [name, type] : options.types) {
    const int index = findColumn(columns, header, name);
    if (index < 0) noSuchColumn(name, "to give a type", header);
    columns.schema[static_cast<size_t>(index)].type = type;
    columns.typeGiven[static_cast<size_t>(index)] = true;
  }
  if (!options.zipField.empty()) {
    columns.zipField = findColumn(columns, header, options.zipField);
    if (columns.zipField < 0) noSuchColumn(options.zipField, "to normalize as ZIP codes", header);
    const Field& zip = columns.schema[static_cast<size_t>(columns.zipField)];
    if (zip.type.kind != TypeKind::Alpha) {
      throw Error("the ZIP field " + zip.name + " is given type " + zip.type.notation() +
                  "; ZIP codes are alpha text (leading zeros kept)");
    }
  }
  store::validateSchema(columns.schema);
  return columns;
}

}  // namespace dbhost::io

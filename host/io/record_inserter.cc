#include "io/record_inserter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "dbhost/error.h"
#include "io/field_text.h"
#include "io/text_excerpt.h"
#include "store/table_format.h"

namespace dbhost::io {

namespace {

constexpr int kMaxAlphaWidth = 255;

// "a number", "a date (YYYY-MM-DD or M/D/YYYY)": what a text of `type` is.
const char* typeDescription(const FieldType& type) {
  switch (type.kind) {
    case TypeKind::Number: return "a number";
    case TypeKind::Money: return "an amount of money (a plain decimal)";
    case TypeKind::Integer: return "a whole number";
    case TypeKind::Date: return "a date (YYYY-MM-DD or M/D/YYYY)";
    case TypeKind::Logical: return "a logical value (True/False, Yes/No)";
    case TypeKind::Alpha: break;
  }
  return "a text";
}

}  // namespace

std::string alphaTooLong(const Field& field, std::string_view text, int chars) {
  std::string message = "field " + field.name + ": " + quotedExcerpt(text) + " has " + std::to_string(chars) +
                        " characters, more than the " + std::to_string(field.type.width);
  if (field.type.width == kMaxAlphaWidth) return message + " an alpha field holds";
  return message + " of its type " + field.type.notation() + ": give it a wider type (--type " + field.name + "=A" +
         std::to_string(std::min(chars, kMaxAlphaWidth)) + "), or none to make it as wide as its longest value";
}

RecordInserter::RecordInserter(const std::filesystem::path& file, const Schema& schema, long long total,
                               file::FileSystem& files)
    : schema_(schema), total_(total), writer_(file, files) {
  if (total >= std::numeric_limits<std::int64_t>::max() / store::kPosStep) {
    throw Error("too many records for one table (" + std::to_string(total) + ")");
  }
}

namespace {

// Fails the reader's line when alpha field `i` of `row` is longer than its field.
void checkAlphaWidth(const CsvReader& reader, const ImportRow& row, size_t i, const Field& field) {
  if (row.fieldChars(i) > field.type.width) reader.fail(reader.line(), alphaTooLong(field, row.field(i), row.fieldChars(i)));
}

// The value of `text` as `field`'s type; fails the reader's line, saying
// what a value of the type is, when it is none.
Value parsedValue(const CsvReader& reader, std::string_view text, const Field& field) {
  auto value = parseFieldText(text, field.type);
  if (!value) {
    reader.fail(reader.line(), "field " + field.name + ": " + quotedExcerpt(text) + " is not a value of type " +
                                   field.type.notation() + " (" + typeDescription(field.type) + ")" +
                                   valueAdvice(text, field.type));
  }
  return std::move(*value);
}

}  // namespace

void RecordInserter::add(const CsvReader& reader, const ImportRow& row) {
  if (added_ == total_) reader.fail(reader.line(), "the file changed while it was imported (more records than at first)");
  record_.begin();
  for (size_t i = 0; i < schema_.size(); ++i) {
    const Field& field = schema_[i];
    const std::string_view text = row.field(i);
    if (field.type.kind == TypeKind::Alpha && !text.empty()) {
      checkAlphaWidth(reader, row, i, field);
      // Stored as it stands, which is what bindValue would make of it.
      record_.addText(text);
      continue;
    }
    const Value value = parsedValue(reader, text, field);
    try {
      record_.addStored(value, field);
    } catch (const Error& e) {
      reader.fail(reader.line(), e.what());
    }
  }
  bytes_.clear();
  record_.appendTo(bytes_);
  writer_.append((added_ + 1) * store::kPosStep, bytes_);
  ++added_;
}

void importedValues(const CsvReader& reader, const ImportRow& row, const Schema& schema, std::vector<Value>& values) {
  values.resize(schema.size());
  for (size_t i = 0; i < schema.size(); ++i) {
    const Field& field = schema[i];
    const std::string_view text = row.field(i);
    if (field.type.kind == TypeKind::Alpha) {
      if (text.empty()) {
        values[i] = Value{};
        continue;
      }
      checkAlphaWidth(reader, row, i, field);
      values[i] = std::string(text);
      continue;
    }
    try {
      values[i] = store::storedValue(parsedValue(reader, text, field), field);
    } catch (const Error& e) {
      reader.fail(reader.line(), e.what());
    }
  }
}

void RecordInserter::finish() {
  if (added_ != total_) {
    throw Error("the file changed while it was imported (" + std::to_string(added_) + " records of the " +
                std::to_string(total_) + " at first)");
  }
  writer_.finish();
}

}  // namespace dbhost::io

#include "io/record_inserter.h"

#include <cstdint>
#include <limits>

#include "dbhost/error.h"
#include "io/field_text.h"
#include "store/table_format.h"

namespace dbhost::io {

RecordInserter::RecordInserter(const std::filesystem::path& file, const Schema& schema, long long total)
    : schema_(schema), total_(total), writer_(file) {
  if (total >= std::numeric_limits<std::int64_t>::max() / store::kPosStep) {
    throw Error("too many records for one table (" + std::to_string(total) + ")");
  }
}

void RecordInserter::add(const CsvReader& reader) {
  if (added_ == total_) reader.fail(reader.line(), "more records than in the first reading: the file changed");
  record_.begin();
  for (size_t i = 0; i < schema_.size(); ++i) {
    const Field& field = schema_[i];
    const std::string_view text = reader.field(i);
    if (field.type.kind == TypeKind::Alpha && !text.empty() && reader.fieldChars(i) <= field.type.width) {
      // Stored as it stands, which is what bindValue would make of it.
      record_.addText(text);
      continue;
    }
    const auto value = parseFieldText(text, field.type);
    if (!value) {
      reader.fail(reader.line(), "field " + field.name + ": \"" + std::string(text) + "\" is not a value of type " +
                                     field.type.notation());
    }
    try {
      record_.addStored(*value, field);
    } catch (const Error& e) {
      reader.fail(reader.line(), e.what());
    }
  }
  bytes_.clear();
  record_.appendTo(bytes_);
  writer_.append((added_ + 1) * store::kPosStep, bytes_);
  ++added_;
}

void RecordInserter::finish() {
  if (added_ != total_) {
    throw Error("fewer records than in the first reading (" + std::to_string(added_) + " of " +
                std::to_string(total_) + "): the file changed");
  }
  writer_.finish();
}

}  // namespace dbhost::io

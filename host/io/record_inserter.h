// Adds CSV records to the records table of a staged table file, written
// straight into its pages (store/table_tree_writer.h): a million records go
// in a fraction of the time that SQL inserts take.
//
// Positions are `_pos` = i * kPosStep for the i-th record (from 1). Alpha
// texts are stored as they stand in the input, never cut; every other value
// in the form store::bindValue would give it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dbhost/value.h"

#include "dbhost/field_type.h"
#include "io/csv_reader.h"
#include "io/import_columns.h"
#include "store/fast/record_encoder.h"
#include "store/fast/table_tree_writer.h"

namespace dbhost::io {

// The message for an alpha text of `chars` characters that is longer than
// `field`'s width: the field, an excerpt of the text, its length and the
// width, and what to do.
std::string alphaTooLong(const Field& field, std::string_view text, int chars);

// The values of `row`, the reader's current record, for the fields
// `schema`, into `values`: alpha texts as they stand, every other value as
// store::storedValue makes it. Checks and throws as RecordInserter::add.
void importedValues(const CsvReader& reader, const ImportRow& row, const Schema& schema, std::vector<Value>& values);

class RecordInserter {
 public:
  // REQUIRES: `file` is an empty staged table file of `schema` that no
  // connection has open; exactly `total` records will be added. The pages
  // are written through `files`. Throws dbhost::Error when the file cannot
  // be written or `total` is too many.
  RecordInserter(const std::filesystem::path& file, const Schema& schema, long long total,
                 file::FileSystem& files = file::realFileSystem());

  // Adds `row`, the reader's current record, after the ones added before.
  // Throws dbhost::Error naming the line and field when a value is not of
  // its field's type (saying how to write it when it is a number written
  // another way, "0,290" or "$12.50") or an alpha text is longer than its
  // field, and when more than `total` records come.
  void add(const CsvReader& reader, const ImportRow& row);

  // Writes the table out. Throws dbhost::Error when fewer than `total`
  // records were added (the input changed between the passes) or a write
  // fails.
  void finish();

  long long added() const { return added_; }

 private:
  const Schema& schema_;
  long long total_;
  long long added_ = 0;
  store::TableTreeWriter writer_;
  store::RecordEncoder record_;
  std::string bytes_;
};

}  // namespace dbhost::io

// A record cursor on one table.
//
// A cursor stands on one record at a time, in the table's physical order. It
// opens on the first record (or past the end of an empty table). Field reads
// and writes name the field case-insensitively; a name the table does not
// have throws dbhost::Error naming the table and the field.
//
// Writes go between edit() and endEdit(). Durability of posts:
// - A post (endEdit(), a move off an edited record, or close()) puts the
//   edited record into the table whole, in a savepoint of its own: a post
//   that fails leaves no trace and its edit is dropped; earlier posts stay.
// - Posts become durable in groups, so that a long run of posts pays for
//   few commits while a kill takes only a short tail of them. The open group
//   is committed once it holds a set number of posts, at the first post that
//   ends a set time after the group's first, when the cursor is closed (at the latest when the run ends, which
//   closes every cursor), and whenever the same process takes a directory
//   lock (opening a cursor, a query, any table operation) or another cursor
//   reads the same table. A cursor that reads another table, as a script
//   does when it posts into one table while it scans another, leaves the
//   group open.
// - A committed group survives a kill of the process; a power loss may also
//   take the groups not yet folded into the table file, the table then being
//   as it was after an earlier group. A kill before a group
//   is committed loses that group's posts only, the tail of that run's
//   posts: the table is as it was after its last committed group, every
//   record whole, and nothing it held before the run is lost. Since every
//   run is re-runnable, a re-run after a kill gives the uninterrupted result.
// One thread per cursor.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbhost/field_type.h"
#include "dbhost/value.h"

namespace dbhost {

// One "field equals value" condition of locate().
struct FieldValue {
  std::string field;
  Value value;
  FieldValue(std::string_view f, std::string_view text) : field(f), value(std::string(text)) {}
  FieldValue(std::string_view f, const char* text) : field(f), value(std::string(text)) {}
  FieldValue(std::string_view f, const std::string& text) : field(f), value(text) {}
  FieldValue(std::string_view f, Value v) : field(f), value(std::move(v)) {}
};

class Cursor {
 public:
  virtual ~Cursor() = default;

  // The table's name as opened and its structure.
  virtual const std::string& tableName() const = 0;
  virtual const Schema& schema() const = 0;

  // Number of records in the table.
  virtual long long recordCount() = 0;

  // Moves to the first record. Returns false when the table is empty.
  virtual bool first() = 0;
  // Moves to the next record. Returns false (and stands past the end) after
  // the last one.
  virtual bool next() = 0;
  // True when the cursor stands on no record (empty table or past the end).
  virtual bool eof() const = 0;

  // The current record's value of `field`. REQUIRES: !eof(), or an inserted
  // record being edited.
  virtual Value get(std::string_view field) const = 0;

  // Starts editing the current record. Writes before edit() throw.
  virtual void edit() = 0;
  // Sets `field` of the record being edited. Throws dbhost::Error, naming
  // the table and the field, for a value of the wrong kind or an alpha
  // value longer than the field (nothing is cut); the edit is then dropped
  // (a record made by insertBeforeRecord() with it) and the table stays as
  // it was. Call edit() again to go on editing.
  virtual void set(std::string_view field, const Value& value) = 0;
  // Posts the changes of the record being edited, whole (see above). When
  // the post fails it throws and drops the edit as a failed set() does.
  virtual void endEdit() = 0;

  // REQUIRES: edit() was called. Makes a new, empty record directly ahead of
  // the current one (or at the end past the last record) and makes it
  // current; endEdit() posts it there. Never renumbers the table.
  virtual void insertBeforeRecord() = 0;

  // From the first record in physical order, finds the first record whose
  // fields equal all the values, makes it current and returns true; returns
  // false and leaves the cursor where it was when there is none. A blank
  // value matches blank fields.
  virtual bool locate(const std::vector<FieldValue>& conditions) = 0;

  // Closes the cursor; an edit not ended is posted first. Idempotent.
  virtual void close() = 0;

  // Visits every record from the first to the last, standing on each.
  void scan(const std::function<void(Cursor&)>& visit) {
    for (bool more = first(); more; more = next()) visit(*this);
  }

  // Visits every record from the first to the last as scan(visit) does,
  // reading only `fields` (named as get() names them), so that a pass over
  // one field of a large table does not pay for decoding all the others.
  // An edit not ended is posted first. While it visits, the cursor only
  // reads: get() of one of `fields`, eof(), tableName() and schema() work;
  // get() of another field, and any move, edit, search or close(), throw
  // dbhost::Error. Afterwards (also when `visit` throws) the cursor stands
  // past the end with every field readable again. Throws dbhost::Error,
  // before visiting anything, for a field the table does not have.
  virtual void scan(const std::vector<std::string>& fields, const std::function<void(Cursor&)>& visit) = 0;
};

}  // namespace dbhost

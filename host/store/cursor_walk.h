// What a record cursor of either kind of store keeps of its walk and of the
// edit under way, and the steps of the cursor's contract that do not depend
// on where the records are: the current record and those fetched after it,
// the fields set and not yet posted, a new record's place until it is
// posted, and the errors that name the table and the field. The folder's
// TableCursor and the server's ServerCursor each fetch and post their own
// way around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "store/edited_value.h"

namespace dbhost::store {

// A record with its position in the table's order.
struct CursorRow {
  std::int64_t pos = 0;
  std::vector<Value> values;
};

// REQUIRES: Row has `std::int64_t pos` and `std::vector<Value> values`, as
// CursorRow has.
template <class Row>
class CursorWalk {
 protected:
  CursorWalk(Schema schema, std::string name)
      : schema_(std::move(schema)), name_(std::move(name)), edited_(schema_.size()), dirty_(schema_.size(), false) {}

  // The index of `field` in the schema; throws naming the table and the field.
  int fieldIndex(std::string_view field) const {
    const int index = findField(schema_, field);
    if (index < 0) throw Error("table " + name_ + " has no field " + std::string(field));
    return index;
  }

  // The current record's value of field `index`, as edited. Throws when the
  // cursor stands on no record.
  Value currentValue(int index, std::string_view field) const {
    if (!onRecord_) {
      throw Error("table " + name_ + " has no record to read " + std::string(field) +
                  " from: the table is empty, or every record was read");
    }
    return dirty_[index] ? edited_[index] : current_.values[index];
  }
  // The error for field `index` read in a scan that does not read it.
  [[noreturn]] void notScanned(int index) const {
    throw Error("table " + name_ + ": field " + schema_[index].name + " is not one of the fields this scan reads");
  }

  // set() once the cursor is known open and whole: the value as its field
  // stores it, or the edit dropped and the error naming table and field.
  void setField(std::string_view field, const Value& value) {
    const int index = fieldIndex(field);
    if (!editing_) throw Error("setting " + std::string(field) + " of " + name_ + ": edit() was not called");
    if (!onRecord_) throw Error("setting " + std::string(field) + " of " + name_ + ": there is no current record");
    try {
      edited_[index] = editedValue(value, schema_[index]);
    } catch (const Error& e) {
      dropEdit();
      throw Error("table " + name_ + ", " + e.what());
    }
    dirty_[index] = true;
  }

  // insertBeforeRecord() once the edit before it is posted: a new, empty
  // record ahead of the current one (or past the last) becomes current.
  void beginInsert() {
    if (!editing_) throw Error("insertBeforeRecord on " + name_ + ": edit() was not called");
    if (onRecord_) {
      insertAtEnd_ = false;
      insertBefore_ = current_.pos;
      ahead_.push_front(std::move(current_));
    } else {
      insertAtEnd_ = true;
    }
    current_ = Row{0, std::vector<Value>(schema_.size())};
    inserting_ = true;
    onRecord_ = true;
    clearEdits();
  }

  // Posts the edit under way, if any, by `insert` (a new record) or
  // `update` (fields set on the current one); a post that throws leaves no
  // trace, and drops the edit too.
  template <class Insert, class Update>
  void postEdit(Insert insert, Update update) {
    try {
      if (inserting_) {
        insert();
      } else if (hasChanges() && onRecord_) {
        update();
      }
    } catch (...) {
      dropEdit();
      throw;
    }
    clearEdits();
  }

  // Drops the edit under way after a failed set or post: a new record not
  // posted goes, the cursor stands where it stood before, no longer editing.
  void dropEdit() noexcept {
    if (inserting_) {
      inserting_ = false;
      if (insertAtEnd_) {
        onRecord_ = false;
        current_ = Row{};
      } else {
        current_ = std::move(ahead_.front());  // the record the new one was to go ahead of
        ahead_.pop_front();
      }
    }
    clearEdits();
    editing_ = false;
  }

  void clearEdits() {
    std::fill(dirty_.begin(), dirty_.end(), false);
    std::fill(edited_.begin(), edited_.end(), Value{});
  }
  bool hasChanges() const { return std::find(dirty_.begin(), dirty_.end(), true) != dirty_.end(); }

  Schema schema_;
  std::string name_;  // the table's name in messages

  bool onRecord_ = false;  // standing on a record (posted, or new and pending)
  Row current_;
  std::deque<Row> ahead_;  // the records that follow current_, in order

  bool editing_ = false;
  bool inserting_ = false;  // current_ is a new record not yet posted
  bool insertAtEnd_ = false;
  std::int64_t insertBefore_ = 0;  // when !insertAtEnd_: the position the new record goes ahead of
  std::vector<Value> edited_;
  std::vector<bool> dirty_;
};

}  // namespace dbhost::store

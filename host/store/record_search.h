// What a record cursor asks of the search aids beside it.
//
// A cursor (table_cursor.h) answers locate() alone, by a plain SQL search
// for the first record in `_pos` order whose fields are IS the values. It
// may be given a RecordSearch, which it asks first and keeps informed of
// its own posts, as a table asks a cache it does not implement; the aid
// (fast/locate_maps.h) answers from what it keeps, or says it cannot. An
// aid answers exactly as the plain search would, or not at all.
#pragma once

#include <cstdint>
#include <vector>

#include "dbhost/field_type.h"
#include "dbhost/value.h"
#include "store/sqlite_db.h"

namespace dbhost::store {

// What the cursor lends an aid while it is asked: its connection and the
// few things of the cursor's an aid may need to do there.
class SearchedFile {
 public:
  virtual ~SearchedFile() = default;
  // The cursor's connection on the table file.
  virtual Database& db() = 0;
  virtual const Schema& schema() const = 0;
  // The file's change count as other connections move it: SQLite's
  // data_version, less what the cursor's own changes of journal mode added.
  // Unchanged between two calls unless another connection wrote the file.
  virtual std::int64_t othersVersion() = 0;
  // Commits the cursor's open group of posts, so that other connections on
  // the file see them. Throws dbhost::Error as Cursor posts do.
  virtual void commitPosts() = 0;
  // Makes the host's index on `fields` (schema indexes, sorted, unique) in
  // the file when this command may change it; else leaves the file alone.
  // Commits every open group of the process first.
  virtual void makeIndex(const std::vector<int>& fields) = 0;
};

class RecordSearch {
 public:
  virtual ~RecordSearch() = default;

  struct Answer {
    enum class Kind {
      At,       // the first record holding the values is at `pos`
      None,     // no record holds them
      Unknown,  // the aid cannot say: the cursor searches plainly
    };
    Kind kind = Kind::Unknown;
    std::int64_t pos = 0;
  };

  // The first record whose fields `fields` (schema indexes, as given) hold
  // `values` (as the fields store them). The cursor's posts so far have
  // been reported, and none is half done.
  virtual Answer find(SearchedFile& file, const std::vector<int>& fields, const std::vector<Value>& values) = 0;

  // Inside a post, before the record at `pos` changes: the fields marked in
  // `changing` are to be set. What the file holds there now may be newer
  // than what the cursor read.
  virtual void updating(SearchedFile& file, std::int64_t pos, const std::vector<bool>& changing) = 0;

  // A post succeeded: the record at `pos` now holds `values` in the fields
  // marked in `set` (its other fields unchanged, or blank when `inserted`).
  // A post that failed is not reported; its `updating` is then forgotten.
  virtual void posted(std::int64_t pos, bool inserted, const std::vector<bool>& set,
                      const std::vector<Value>& values) = 0;

  // Every position may have moved or posts were undone (a renumbering, a
  // rolled-back group): nothing the aid kept of the records is known.
  virtual void renumbered() noexcept = 0;
};

}  // namespace dbhost::store

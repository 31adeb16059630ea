// Where a table is: the store that keeps it (the store of the alias it was
// named under, or the folder a file path names) and its name in that store,
// with the name it was asked for by, for messages. What the catalog's
// resolve() gives, and what every operation on a table is given.
#pragma once

#include <string>
#include <utility>

namespace dbhost::store {

class TableStore;

class TableLocation {
 public:
  // REQUIRES: `store` outlives the location (the catalog owns its stores).
  TableLocation(TableStore& store, std::string name, std::string displayName)
      : store_(&store), name_(std::move(name)), displayName_(std::move(displayName)) {}

  TableStore& store() const { return *store_; }
  // The table's name in its store, as the store keeps it ("NAMES.DB", or
  // "names.db" when a file of that case is what is there).
  const std::string& name() const { return name_; }
  // The name the table was asked for by (":WORK:NAMES.DB", "NAMES.DB", a path).
  const std::string& displayName() const { return displayName_; }

 private:
  TableStore* store_;
  std::string name_;
  std::string displayName_;
};

}  // namespace dbhost::store

// The server cursor's search (see server_cursor.h): the plain search, one
// statement, and the search by the first positions of a set's keys.
#include <algorithm>

#include "dbhost/error.h"
#include "store/server/record_pages.h"
#include "store/server/server_cursor.h"
#include "store/server/server_store.h"
#include "store/server/server_values.h"
#include "store/table_format.h"

namespace dbhost::store::server {

namespace {

// How often a set's first positions are read before its searches go plain:
// a set whose positions keep being dropped costs a whole read each time.
constexpr int kFirstPositionReads = 2;
// The most keys whose first records a set keeps: far more than the ZIPs of
// a mailing, few enough that their records stay a small part of memory.
constexpr std::size_t kMaxFirstKeys = std::size_t{1} << 18;

}  // namespace

bool ServerCursor::locate(const std::vector<FieldValue>& conditions) {
  requireWhole("locate");
  if (conditions.empty()) throw Error("locate on " + name_ + ": no field to search on");
  postPending();
  std::vector<Condition> keyed;
  for (const FieldValue& c : conditions) {
    const std::size_t index = fieldIndex(c.field);
    const Field& field = schema_[index];
    Param text;
    try {
      text = serverText(storedValue(c.value, field), field);
    } catch (const Error& e) {
      throw Error("locate on " + name_ + ": " + e.what());
    }
    // A text longer than its alpha field is never stored there: no record has it.
    if (const auto* s = std::get_if<std::string>(&c.value);
        s && field.type.kind == TypeKind::Alpha && fitAlpha(*s, field.type.width).size() != s->size()) {
      return false;
    }
    keyed.push_back({index, std::move(text)});
  }
  if (const std::optional<bool> answered = locateByFirstPositions(keyed)) return *answered;

  std::string where;
  Params params;
  for (const Condition& c : keyed) {
    const std::string column = conn().quoteName(schema_[c.field].name);
    where += where.empty() ? " WHERE " : " AND ";
    if (!c.text) {
      where += column + " IS NULL";
      continue;
    }
    params.push_back(c.text);
    where += column + " = $" + std::to_string(params.size());
  }
  readPosted();
  const std::string pos = conn().quoteName(kPosColumn), table = conn().qualified(table_);
  // The record found, and the position before it for an insertion ahead of it.
  const Result found = conn().exec("SELECT f.*, (SELECT max(" + pos + ") FROM " + table + " WHERE " + pos +
                                       " < f." + pos + ") FROM (" + recordsSql(conn(), table_, schema_) + where +
                                       " ORDER BY " + pos + " LIMIT 1) f",
                                   params, table_);
  if (found.rows() == 0) return false;
  standOnFound(found);
  return true;
}

std::optional<bool> ServerCursor::locateByFirstPositions(std::vector<Condition> conditions) {
  std::sort(conditions.begin(), conditions.end(), [](const Condition& a, const Condition& b) { return a.field < b.field; });
  std::vector<std::size_t> fields;
  Params key;
  for (const Condition& c : conditions) {
    if (schema_[c.field].type.kind != TypeKind::Alpha) return std::nullopt;
    if (!fields.empty() && fields.back() == c.field) return std::nullopt;  // one field twice: the plain search
    fields.push_back(c.field);
    key.push_back(c.text);
  }
  auto set = std::find_if(searchSets_.begin(), searchSets_.end(), [&](const SearchSet& s) { return s.fields == fields; });
  if (set == searchSets_.end()) {
    searchSets_.emplace_back().fields = fields;
    set = searchSets_.end() - 1;
  }
  if (++set->searches < 2) return std::nullopt;  // a single search is cheaper plain
  // Only this client writes the schema while it holds the writer lock: then
  // the connection's commits say when the table changed.
  if (!writeLocked_) return std::nullopt;

  groups_.commitOn(key_, this);  // other cursors' posts on the table, if any
  if (set->first && set->first->readAt != conn().commits()) set->first.reset();
  if (!set->first) {
    if (set->reads == kFirstPositionReads) return std::nullopt;
    commitGroup();
    ++set->reads;
    try {
      set->first = FirstPositions::read(conn(), table_, schema_, fields, kMaxFirstKeys);
    } catch (const BrokenValue&) {
      set->first.reset();  // the plain search names the record
    }
    if (!set->first) {
      set->reads = kFirstPositionReads;
      return std::nullopt;
    }
  }
  const std::optional<std::int64_t> at = set->first->find(key);
  if (!at) return false;
  if (const RecordChange* posted = postedAt(*at)) {
    standOn(Record{*at, posted->values});
    neighbour_.reset();
  } else if (const FirstPositions::First* first = set->first->at(*at)) {
    standOn(Record{*at, first->values});
    neighbour_ = Neighbour{*at, first->before, conn().commits()};
  } else {
    const std::string pos = conn().quoteName(kPosColumn), table = conn().qualified(table_);
    const Result found = conn().exec("SELECT " + columnList(conn(), schema_) + ", (SELECT max(" + pos + ") FROM " +
                                         table + " WHERE " + pos + " < $1) FROM " + table + " WHERE " + pos + " = $1",
                                     {std::to_string(*at)}, table_);
    if (found.rows() == 0) {  // not as the positions say: they are dropped
      set->first.reset();
      return std::nullopt;
    }
    standOnFound(found);
  }
  ahead_.clear();
  return true;
}

void ServerCursor::standOnFound(const Result& found) {
  const int fields = static_cast<int>(schema_.size()) + 1;
  std::vector<Param> cells(static_cast<size_t>(fields));
  for (int c = 0; c < fields; ++c) {
    if (!found.isNull(0, c)) cells[c].emplace(found.text(0, c));
  }
  try {
    standOn(recordFromCells(cells, schema_));
  } catch (const BrokenValue& broken) {
    throw brokenValueError(name_, recordNumberAt(conn(), table_, std::stoll(*cells[0])), broken);
  }
  neighbour_ = Neighbour{current_.pos,
                         found.isNull(0, fields) ? std::nullopt
                                                 : std::optional<std::int64_t>(std::stoll(std::string(found.text(0, fields)))),
                         conn().commits()};
  ahead_.clear();
}

const RecordChange* ServerCursor::postedAt(std::int64_t pos) const {
  for (auto change = group_.rbegin(); change != group_.rend(); ++change) {
    if (change->pos == pos) return &*change;
  }
  return nullptr;
}

void ServerCursor::followPost(const RecordChange& change) {
  for (SearchSet& set : searchSets_) {
    if (!set.first) continue;
    const bool keyChanged =
        change.kind != RecordChange::Kind::Insert &&
        std::any_of(set.fields.begin(), set.fields.end(),
                    [&](std::size_t f) { return change.sets.empty() || change.sets[f]; });
    if (keyChanged) {
      set.first.reset();  // the key's next holder is not known here
      continue;
    }
    if (change.kind != RecordChange::Kind::Insert) {
      set.first->updated(change.pos, change.values);
      continue;
    }
    Params key;
    for (std::size_t f : set.fields) key.push_back(serverText(change.values[f], schema_[f]));
    set.first->inserted(key, change.pos);
  }
}

}  // namespace dbhost::store::server

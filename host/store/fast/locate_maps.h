// The search aid of a record cursor: for each set of condition fields, the
// map of each key's first position (locate_map.h), kept exact through the
// cursor's own posts (a RecordSearch, record_search.h).
//
// The first search on a set is the cursor's plain search, which stops at
// the first match: a single search costs no more than one pass. On a file
// of Tuning::parallelBytes or more the first search scans only the first
// Tuning::firstStretch records: a record found there is the answer; else
// the set's map is read at once, by several threads, and answers. The
// second search (or the first, so) reads the map: later searches are a
// hash lookup, and nothing is added to the file.
//
// The maps follow the cursor's posts (an insertion lowers its key's first
// position; an edit that moves the first record of a key away from it, or a
// renumbering, drops the map, to be read again once), and a map is dropped
// when another connection has changed the file. A set whose fields hold
// more than LocateMap::kMaxKeys distinct keys, or whose map was dropped
// again after it was read a second time, is left to the cursor's plain
// search, through an index made in the file (when it may be changed).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "store/fast/locate_map.h"
#include "store/record_search.h"

namespace dbhost::store {

class LocateMaps final : public RecordSearch {
 public:
  // Sizes that choose how a first search goes (see above).
  struct Tuning {
    // A file of this size or more has its maps read by several threads side
    // by side, and a first search scans only the first stretch serially; a
    // smaller file is read in one pass, where starting threads and
    // connections would cost more than they save.
    std::int64_t parallelBytes = parallel::kSplitBytes;
    // The records a first search on such a file scans in order before it
    // reads the map: a record near the start is found at once, one further
    // on or missing costs one parallel read, not a serial pass.
    std::int64_t firstStretch = 4096;
  };
  // Replaces the sizes, for tests on small tables. REQUIRES: firstStretch >= 1.
  void tune(const Tuning& tuning) { tuning_ = tuning; }
  // How many maps have been read so far, rebuilds included. For tests and
  // diagnostics.
  int mapsRead() const { return mapsRead_; }

  Answer find(SearchedFile& file, const std::vector<int>& fields, const std::vector<Value>& values) override;
  void updating(SearchedFile& file, std::int64_t pos, const std::vector<bool>& changing) override;
  void posted(std::int64_t pos, bool inserted, const std::vector<bool>& set,
              const std::vector<Value>& values) override;
  void renumbered() noexcept override;

 private:
  // One set of condition fields.
  struct Set {
    std::vector<int> fields;  // the condition fields, in the order given
    std::unique_ptr<LocateMap> map;
    std::int64_t mapVersion = 0;  // the file's othersVersion() when the map was read
    int mapBuilds = 0;
    bool plain = false;    // no map any more: too many keys, or dropped after its rebuild
    bool indexed = false;  // the index for a plain search was asked for
  };

  // The first search of `s` on a large file: the first stretch, then the map.
  Answer firstOnLargeFile(SearchedFile& file, Set& s, const std::vector<Value>& values);
  // The answer of the map of `s`, read when there is none and the set may
  // have one; Unknown when the set is left to the plain search.
  Answer byMap(SearchedFile& file, Set& s, const std::vector<Value>& values);
  // Reads the map of `s`. Returns false, marking the set plain, when it may
  // not have one (read twice already, or too many keys).
  bool buildMap(SearchedFile& file, Set& s);
  // A map's key: its fields' parts, one after another.
  static std::string keyOf(const Set& s, const std::vector<std::string>& parts);
  // Marks `s` plain after a key its map could not hold.
  static void overflow(Set& s) noexcept;

  std::map<std::string, Set> sets_;  // by condition shape
  // From updating() to posted(): what the file held in the record about to
  // change, per schema field (its key part), when a map watches a change.
  bool watching_ = false;
  std::int64_t watchedPos_ = 0;
  std::vector<std::string> before_;
  Tuning tuning_;
  int mapsRead_ = 0;
};

}  // namespace dbhost::store

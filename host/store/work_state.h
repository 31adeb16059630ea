// The work mark of a store of tables: whether the last run of the script
// that writes a set of tables there, tables that are only right together (a
// mailing), finished. Each kind of store keeps it its own way (work_mark.h
// for a folder, server/server_work_mark.h for a server's schema), always
// whole: a run's mark is written or not, never half. A store without a mark
// (made before marks were kept, or cleared by a clean-up) counts as
// finished. The reports read only stores whose mark does not say unfinished.
#pragma once

#include <string>
#include <string_view>

namespace dbhost::store {

class TableStore;

enum class WorkState { None, Unfinished, Finished };

struct WorkMark {
  WorkState state = WorkState::None;
  std::string work;  // the script's name; empty for None
};

// The word a mark keeps `state` in: "unfinished" or "finished".
// REQUIRES: `state` is not None.
std::string_view workStateWord(WorkState state);
// The state `word` names; None for any other word.
WorkState workStateOf(std::string_view word);
// Whether `name` can be the script's name in a mark: 1 to 64 letters,
// digits, '_' and '-'.
bool isWorkName(std::string_view name);

// Throws dbhost::Error, "OPERATION: the last NAME in PLACE did not finish:
// run it again (dbhost run NAME --set workdir=PLACE)", PLACE being the
// store's where() (quoted for the shell in the command if need be), when
// the mark of `store` says unfinished; a mark the host did not write is
// "OPERATION: " and the store's message. Takes the store's read lock.
void requireFinishedWork(const TableStore& store, std::string_view operation);

}  // namespace dbhost::store

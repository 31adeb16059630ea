// The work mark of a store of tables (see work_state.h).
#include "store/work_state.h"

#include "dbhost/error.h"
#include "dbhost/shell_word.h"
#include "store/table_store.h"

namespace dbhost::store {

namespace {

// Marks are both written and recognised by these words, so changing one makes readWorkMark refuse
// the marks already on disk.
constexpr std::string_view kUnfinished = "unfinished";
constexpr std::string_view kFinished = "finished";

// Plain ASCII ranges, so the locale has no say. Space and newline are left out because they
// delimit the parts of a mark.
bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string_view workStateWord(WorkState state) {
  if (state == WorkState::None) throw Error("a work mark names a state and a script");
  return state == WorkState::Unfinished ? kUnfinished : kFinished;
}

// Case counts: "Finished" gives None, which readWorkMark treats as not a mark.
WorkState workStateOf(std::string_view word) {
  if (word == kUnfinished) return WorkState::Unfinished;
  if (word == kFinished) return WorkState::Finished;
  return WorkState::None;
}

bool isWorkName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!isWordCharacter(c)) return false;
  }
  return true;
}

void requireFinishedWork(const TableStore& store, std::string_view operation) {
  WorkMark mark;
  try {
    mark = store.workMark();
  } catch (const Error& e) {
    throw Error(std::string(operation) + ": " + e.what());
  }
  if (mark.state != WorkState::Unfinished) return;
  // shellWord gets the whole workdir=... argument, so a place with a space in it stays one word in
  // the suggested command.
  throw Error(std::string(operation) + ": the last " + mark.work + " in " + store.where() +
              " did not finish: run it again (dbhost run " + mark.work + " --set " +
              shellWord("workdir=" + store.placeForCommands()) + ")");
}

}  // namespace dbhost::store

// MAILWIPE: removes the result tables of a presort run before the next
// mailing, and the temporary tables that a stopped run left. The input
// tables NAMES.DB and RATE.DB and :PRIV:ANSWER.DB stay.
// A table that does not exist is passed over; with WORK not defined there
// is nothing to remove. It removes the mailing's work mark with its tables,
// so that the reports then say to run the presort first, and ends with a
// line naming the tables it removed and their folder.
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/host.h"
#include "presort/tables/mailing_tables.h"

extern "C" DBHOST_EXPORT void run(dbhost::Event& eventInfo) {
  dbhost::Host& host = eventInfo.host();
  std::vector<std::string> fromWork, fromPriv;  // the tables removed

  // The results, the query service's by-products, and the temporary tables
  // that only a presort stopped before its last stage leaves.
  for (std::string_view table : mailing::kCleanedTables) {
    auto ref = host.attach(table);
    if (ref.isTable()) {
      ref.deleteTable();
      const bool inPriv = table.starts_with(":PRIV:");
      (inPriv ? fromPriv : fromWork).emplace_back(table.substr(table.find(':', 1) + 1));
    }
    ref.unAttach();
  }

  // The tables gone, the mark of their mailing goes too.
  host.clearMark("WORK");

  // After the run: what was removed, and from which folder, for WORK may be
  // another mailing's folder than the one the command was given in.
  std::string workTables, privTables;
  for (const std::string& name : fromWork) workTables += (workTables.empty() ? "" : ", ") + name;
  for (const std::string& name : fromPriv) privTables += (privTables.empty() ? "" : ", ") + name;
  const std::string work = host.aliasPath("WORK");
  std::string removed;
  if (work.empty()) {
    removed = "WORK is not defined: no mailing to remove";
  } else if (fromWork.empty()) {
    removed = "No presort results in " + work + ": nothing removed";
  } else {
    removed = "Removed " + std::to_string(fromWork.size()) + (fromWork.size() == 1 ? " table" : " tables") +
              " from " + work + ": " + workTables;
  }
  if (!fromPriv.empty()) removed += "; and " + privTables + " from the private folder";
  host.message(removed);
}

// MAILWIPE: removes the result tables of a presort run before the next
// mailing, and the temporary tables that a stopped run left. The input
// tables NAMES.DB and RATE.DB and :PRIV:ANSWER.DB stay.
// A table that does not exist is passed over; with WORK not defined there
// is nothing to remove. It removes the mailing's work mark with its tables,
// so that the reports then say to run the presort first, and ends with a
// line naming the tables it removed and their folder.
#include <string>
#include <vector>

#include "dbhost/host.h"

extern "C" DBHOST_EXPORT void run(dbhost::Event& eventInfo) {
  dbhost::Host& host = eventInfo.host();
  std::vector<std::string> fromWork, fromPriv;  // the tables removed

  auto mail = host.attach(":WORK:MAIL.DB");
  if (mail.isTable()) {
    mail.deleteTable();
    fromWork.push_back("MAIL.DB");
  }
  mail.unAttach();

  auto zip3Count = host.attach(":WORK:3DGTZIP.DB");
  if (zip3Count.isTable()) {
    zip3Count.deleteTable();
    fromWork.push_back("3DGTZIP.DB");
  }
  zip3Count.unAttach();

  auto category = host.attach(":WORK:CATEGORY.DB");
  if (category.isTable()) {
    category.deleteTable();
    fromWork.push_back("CATEGORY.DB");
  }
  category.unAttach();

  auto zipCount = host.attach(":WORK:ZIPCOUNT.DB");
  if (zipCount.isTable()) {
    zipCount.deleteTable();
    fromWork.push_back("ZIPCOUNT.DB");
  }
  zipCount.unAttach();

  auto sumPostage = host.attach(":WORK:SUMPOSTG.DB");
  if (sumPostage.isTable()) {
    sumPostage.deleteTable();
    fromWork.push_back("SUMPOSTG.DB");
  }
  sumPostage.unAttach();

  auto cat2 = host.attach(":WORK:CAT2.DB");
  if (cat2.isTable()) {
    cat2.deleteTable();
    fromWork.push_back("CAT2.DB");
  }
  cat2.unAttach();

  auto cat3 = host.attach(":WORK:CAT3.DB");
  if (cat3.isTable()) {
    cat3.deleteTable();
    fromWork.push_back("CAT3.DB");
  }
  cat3.unAttach();

  auto changed = host.attach(":PRIV:CHANGED.DB");
  if (changed.isTable()) {
    changed.deleteTable();
    fromPriv.push_back("CHANGED.DB");
  }
  changed.unAttach();

  auto inserted = host.attach(":PRIV:INSERTED.DB");
  if (inserted.isTable()) {
    inserted.deleteTable();
    fromPriv.push_back("INSERTED.DB");
  }
  inserted.unAttach();

  auto withoutZip = host.attach(":WORK:NOZIP.DB");
  if (withoutZip.isTable()) {
    withoutZip.deleteTable();
    fromWork.push_back("NOZIP.DB");
  }
  withoutZip.unAttach();

  // Left only by a presort that was stopped before its last stage.
  auto badZip = host.attach(":WORK:BADZIP.DB");
  if (badZip.isTable()) {
    badZip.deleteTable();
    fromWork.push_back("BADZIP.DB");
  }
  badZip.unAttach();

  auto zc1 = host.attach(":WORK:ZC1.DB");
  if (zc1.isTable()) {
    zc1.deleteTable();
    fromWork.push_back("ZC1.DB");
  }
  zc1.unAttach();

  auto cat1 = host.attach(":WORK:CAT1.DB");
  if (cat1.isTable()) {
    cat1.deleteTable();
    fromWork.push_back("CAT1.DB");
  }
  cat1.unAttach();

  auto cat = host.attach(":WORK:CAT.DB");
  if (cat.isTable()) {
    cat.deleteTable();
    fromWork.push_back("CAT.DB");
  }
  cat.unAttach();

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

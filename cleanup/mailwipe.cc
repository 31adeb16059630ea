// MAILWIPE: removes the result tables of a presort run before the next
// mailing, and the temporary tables that a stopped run left. The input
// tables NAMES.DB and RATE.DB and :PRIV:ANSWER.DB stay.
// A table that does not exist is passed over without a word; with WORK not
// defined there is nothing to remove.
#include "dbhost/host.h"

extern "C" DBHOST_EXPORT void run(dbhost::Event& eventInfo) {
  dbhost::Host& host = eventInfo.host();

  auto mail = host.attach(":WORK:MAIL.DB");
  if (mail.isTable()) mail.deleteTable();
  mail.unAttach();

  auto zip3Count = host.attach(":WORK:3DGTZIP.DB");
  if (zip3Count.isTable()) zip3Count.deleteTable();
  zip3Count.unAttach();

  auto category = host.attach(":WORK:CATEGORY.DB");
  if (category.isTable()) category.deleteTable();
  category.unAttach();

  auto zipCount = host.attach(":WORK:ZIPCOUNT.DB");
  if (zipCount.isTable()) zipCount.deleteTable();
  zipCount.unAttach();

  auto sumPostage = host.attach(":WORK:SUMPOSTG.DB");
  if (sumPostage.isTable()) sumPostage.deleteTable();
  sumPostage.unAttach();

  auto cat2 = host.attach(":WORK:CAT2.DB");
  if (cat2.isTable()) cat2.deleteTable();
  cat2.unAttach();

  auto cat3 = host.attach(":WORK:CAT3.DB");
  if (cat3.isTable()) cat3.deleteTable();
  cat3.unAttach();

  auto changed = host.attach(":PRIV:CHANGED.DB");
  if (changed.isTable()) changed.deleteTable();
  changed.unAttach();

  auto inserted = host.attach(":PRIV:INSERTED.DB");
  if (inserted.isTable()) inserted.deleteTable();
  inserted.unAttach();

  auto withoutZip = host.attach(":WORK:NOZIP.DB");
  if (withoutZip.isTable()) withoutZip.deleteTable();
  withoutZip.unAttach();

  // Left only by a presort that was stopped before its last stage.
  auto badZip = host.attach(":WORK:BADZIP.DB");
  if (badZip.isTable()) badZip.deleteTable();
  badZip.unAttach();

  auto zc1 = host.attach(":WORK:ZC1.DB");
  if (zc1.isTable()) zc1.deleteTable();
  zc1.unAttach();

  auto cat1 = host.attach(":WORK:CAT1.DB");
  if (cat1.isTable()) cat1.deleteTable();
  cat1.unAttach();

  auto cat = host.attach(":WORK:CAT.DB");
  if (cat.isTable()) cat.deleteTable();
  cat.unAttach();
}

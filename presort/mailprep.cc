// MAILPREP: the presort of a First-Class mailing.
//
// From the addresses of NAMES.DB and the two rates of RATE.DB in the working
// directory, it makes the mailing table MAIL.DB with one piece per address,
// gives every piece its presort category (1 Direct, 2 Zip 3, 3 Residual),
// prices the categories, writes the tables the summary report prints, puts
// MAIL.DB into label order with a separator record ahead of each group, and
// opens the result tables in windows. A failed host operation stops the run.
#include <string>

#include "dbhost/host.h"

extern "C" DBHOST_EXPORT void run(dbhost::Event& eventInfo) {
  dbhost::Host& host = eventInfo.host();

  // Stage 1: the mailing table, one piece per address.
  host.message("Creating Tables - Please be Patient");
  host.addAlias("WORK", "Standard", host.setting("workdir", "."));

  auto rate = host.openCursor(":WORK:rate.db");
  const std::string FirstClassPresort = host.format("W.3,ET", rate->get("FirstClassPresort"));
  const std::string NormalRate = host.format("W.3,ET", rate->get("NormalRate"));
  rate->close();

  if (host.isTable(":WORK:MAIL.DB")) host.deleteTable(":WORK:MAIL.DB");
  host.create(":WORK:mail.db")
      .like(":WORK:names.db")
      .with("Zip5", "A5")
      .with("Zip3", "A3")
      .with("Cat", "A1")
      .with("Printed", "A1")
      .endCreate();

  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :PRIV:ANSWER.DB\n"
      "\n"
      " NAMES.DB | Name  | Address | City  | State | Zip   |\n"
      "          | _EG01 | _EG02   | _EG03 | _EG04 | _EG05 |\n"
      "\n"
      " MAIL.DB | Name  | Address | City  | State | Zip   | Zip5  | Zip3  |\n"
      " Insert  | _EG01 | _EG02   | _EG03 | _EG04 | _EG05 | _EG05 | _EG05 |\n"
      "\n"
      "\n"
      "EndQuery");

  // Stage 2: the five-digit ZIPs that ten or more pieces share.
  host.message("Generating Zip Code List");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:ZC1.DB\n"
      "\n"
      " MAIL.DB | Zip5                             |\n"
      "         | Check calc count all as Quantity |\n"
      "\n"
      "\n"
      "EndQuery");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:ZipCount.DB\n"
      "\n"
      " ZC1.DB | Zip5   | Quantity |\n"
      "        | Check  | Check >9 |\n"
      "\n"
      "\n"
      "EndQuery");

  // Stage 3: Direct pieces. The pieces join the Direct list on their Zip5,
  // so a ZIP+4 piece is Direct with the rest of its five-digit group.
  host.message("Marking Category 1");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:CAT1.DB\n"
      "\n"
      " MAIL.DB | Zip       | Zip5      | Cat        |\n"
      "         |           | _zip      | changeto 1 |\n"
      "\n"
      " ZIPCOUNT.DB | Zip5 |\n"
      "             | _zip |\n"
      "\n"
      "\n"
      "EndQuery");

  // Stage 4: the three-digit prefixes of the pieces left.
  host.message("Counting unique 3 Digit Zip Codes");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:3DGTZIP.DB\n"
      "\n"
      " MAIL.DB | Zip3                             | Cat   |\n"
      "         | Check calc count all as Quantity | blank |\n"
      "\n"
      "\n"
      "EndQuery");

  // Stage 5: Zip 3 pieces, fifty or more left with one prefix.
  host.message("Marking Category 2");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :PRIV:ANSWER.DB\n"
      "\n"
      " 3DGTZIP.DB | Zip3 | Quantity |\n"
      "            | _zip | >49      |\n"
      "\n"
      " MAIL.DB | Zip3 | Cat               |\n"
      "         | _zip | blank, changeto 2 |\n"
      "\n"
      "\n"
      "EndQuery");

  // Stage 6: Residual pieces, then the postage and the report's tables.
  host.message("Marking Category 3");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :PRIV:ANSWER.DB\n"
      "\n"
      " MAIL.DB | Cat               |\n"
      "         | blank, changeto 3 |\n"
      "\n"
      "\n"
      "EndQuery");

  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:cat.DB\n"
      "\n"
      " MAIL.DB | Cat                              |\n"
      "         | Check calc count all as Quantity |\n"
      "\n"
      "\n"
      "EndQuery");
  host.create(":WORK:category.db").like(":WORK:cat.db").with("Postage", "$").endCreate();
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :PRIV:ANSWER.DB\n"
      "\n"
      " CATEGORY.DB | Cat  | Quantity |\n"
      "      Insert | _cat | _count   |\n"
      "\n"
      " CAT.DB | Cat  | Quantity |\n"
      "        | _cat | _count   |\n"
      "\n"
      "\n"
      "EndQuery");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :PRIV:ANSWER.DB\n"
      "\n"
      " CATEGORY.DB | Cat | Quantity | Postage            |\n"
      "             | <3  | _c       | changeto _c * " +
      FirstClassPresort +
      " |\n"
      "\n"
      "\n"
      "EndQuery");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :PRIV:ANSWER.DB\n"
      "\n"
      " CATEGORY.DB | Cat | Quantity | Postage           |\n"
      "             | >2  | _c       | changeto _c * " +
      NormalRate +
      " |\n"
      "\n"
      "\n"
      "EndQuery");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:SUMPOSTG.DB\n"
      "\n"
      " CATEGORY.DB | Quantity                 | Postage                  |\n"
      "             | calc sum as PiecesToMail | calc sum as TotalPostage |\n"
      "\n"
      "\n"
      "EndQuery");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:CAT2.DB\n"
      "\n"
      " MAIL.DB | Zip3   | Cat                                 |\n"
      "         | Check  | Check 2, calc count all as Quantity |\n"
      "\n"
      "\n"
      "EndQuery");
  host.executeQBEString(
      "Query\n"
      "\n"
      "ANSWER: :WORK:CAT3.DB\n"
      "\n"
      " MAIL.DB | Zip3   | Cat                                 |\n"
      "         | Check  | Check 3, calc count all as Quantity |\n"
      "\n"
      "\n"
      "EndQuery");

  // Stage 7: label order with separator records, then the windows.
  host.message("Removing Temporary Tables");
  if (host.isTable(":WORK:zc1.db")) host.deleteTable(":WORK:zc1.db");
  if (host.isTable(":WORK:cat1.db")) host.deleteTable(":WORK:cat1.db");
  if (host.isTable(":WORK:cat.db")) host.deleteTable(":WORK:cat.db");

  host.sort(":WORK:mail.db").on("Cat").on("Zip").on("Name").endSort();

  auto mail = host.openCursor(":WORK:mail.db");

  auto zipCount = host.openCursor(":WORK:zipcount.db");
  zipCount->scan([&](dbhost::Cursor& record) {
    if (mail->locate({{"Zip5", record.get("Zip5")}, {"Cat", "1"}})) {
      mail->edit();
      mail->insertBeforeRecord();
      mail->set("Name", "********************");
      mail->set("Address", "DIRECT**************");
      mail->endEdit();
    }
  });
  zipCount->close();

  auto zip3Count = host.openCursor(":WORK:3dgtzip.db");
  zip3Count->scan([&](dbhost::Cursor& record) {
    if (std::get<double>(record.get("Quantity")) < 50) return;
    if (mail->locate({{"Zip3", record.get("Zip3")}, {"Cat", "2"}})) {
      mail->edit();
      mail->insertBeforeRecord();
      mail->set("Name", "********************");
      mail->set("Address", "ZIP3****************");
      mail->endEdit();
    }
  });
  zip3Count->close();

  if (mail->locate({{"Cat", "3"}})) {
    mail->edit();
    mail->insertBeforeRecord();
    mail->set("Name", "********************");
    mail->set("Address", "RESIDUAL************");
    mail->endEdit();
  }
  mail->close();

  host.openTableWindow(":WORK:mail.db");
  host.openTableWindow(":WORK:zipcount.db");
  host.openTableWindow(":WORK:3DGTZIP.DB");
  host.openTableWindow(":WORK:CATEGORY.DB");
  host.openTableWindow(":WORK:SUMPOSTG.DB");
}

// MAILPREP: the presort of a First-Class mailing.
//
// From the addresses of NAMES.DB and the two rates of RATE.DB in the working
// directory, it makes the mailing table MAIL.DB with one piece per address
// (every field of the address, Name and Address at least 20 characters
// wide), gives every piece its presort category (1 Direct, 2 Zip 3,
// 3 Residual), prices the categories, writes the tables the summary report
// prints, puts MAIL.DB into label order with a separator record ahead of
// each group, and opens the result tables in windows.
//
// Before anything is written it checks its inputs: NAMES.DB with the five
// address fields (Name, Address and Zip text), RATE.DB with a first record
// whose two rates are numbers from 0 to 1000000, and the settings direct_min
// (the pieces of one five-digit ZIP that make a Direct group, default 10) and
// zip3_min (the pieces of one three-digit prefix that make a Zip 3 group,
// default 50), whole numbers of at least 1. A failed check stops the run
// with the working directory as it was and WORK where it was: the run reads
// its inputs through WORK defined for itself alone, and keeps WORK for later
// commands only once they pass. It then marks the working directory's
// mailing unfinished, and finished once its last table is written, so that
// the reports of a run that failed or was killed are refused.
//
// Only a piece whose Zip is a ZIP code (five digits, or five and four with
// or without a dash) joins a group; every other piece is Residual from the
// start, at the normal rate, and is listed in NOZIP.DB (its Zip texts, blank
// aside, go through the temporary BADZIP.DB). After the run a line
// says how many such pieces there are (and how many of them look like ZIPs
// that lost their leading zeros), and another when the mailing has
// fewer than 500 pieces, the least a presorted First-Class mailing takes.
// The run's closing line gives the pieces, per category too, the postage,
// the working directory and the commands that print the summary and labels.
// A failed host operation stops the run.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "dbhost/host.h"

extern "C" DBHOST_EXPORT void run(dbhost::Event& eventInfo) {
  dbhost::Host& host = eventInfo.host();

  // Stage 1: the inputs checked, then the mailing table, one piece per address.
  host.message("Creating Tables - Please be Patient");
  std::map<std::string, int> minimum = {{"direct_min", 10}, {"zip3_min", 50}};
  for (auto& [key, pieces] : minimum) {
    const std::string fallback = std::to_string(pieces);
    const std::string text = host.setting(key, fallback);
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), pieces);
    if (failed != std::errc() || end != text.data() + text.size() || pieces < 1) {
      throw dbhost::Error("the setting " + key + " is \"" + text +
                          "\": give a whole number of pieces of 1 or more, at most 2147483647 (--set " + key +
                          "=N; without it " + fallback + ")");
    }
  }
  const int directMin = minimum["direct_min"];
  const int zip3Min = minimum["zip3_min"];

  // WORK is kept for later commands only once the inputs pass their checks.
  const std::string workdir = host.setting("workdir", ".");
  host.addAliasForRun("WORK", "Standard", workdir);

  if (!host.isTable(":WORK:names.db")) {
    throw dbhost::Error("the working directory " + workdir +
                        " has no NAMES.DB: import the address list first (dbhost import LIST.csv " + workdir +
                        "/NAMES.DB)");
  }
  const dbhost::Schema names = host.tableStructure(":WORK:names.db");
  std::string missing, present;
  for (const auto& field : names) present += (present.empty() ? "" : ", ") + field.name;
  for (const char* field : {"Name", "Address", "City", "State", "Zip"}) {
    if (dbhost::findField(names, field) < 0) missing += (missing.empty() ? "" : ", ") + std::string(field);
  }
  if (!missing.empty()) {
    throw dbhost::Error("NAMES.DB has no field " + missing + " (its fields: " + present +
                        "): name the columns on import, e.g. dbhost import LIST.csv " + workdir +
                        "/NAMES.DB --replace --map \"ZIP Code=Zip\"");
  }
  for (const char* field : {"Name", "Address", "Zip"}) {
    const dbhost::Field& f = names[dbhost::findField(names, field)];
    if (f.type.kind != dbhost::TypeKind::Alpha) {
      throw dbhost::Error("NAMES.DB's field " + f.name + " is of type " + f.type.notation() +
                          ", not text: import it as text (without --type " + f.name + "=...)");
    }
  }
  // The fields of NAMES.DB beyond the five, as the insert query's columns.
  std::string extraHeads, extraCells, checkHeads, checkCells;
  int element = 5;
  for (const auto& field : names) {
    for (const char* added : {"Zip5", "Zip3", "Cat", "Printed"}) {
      if (dbhost::sameName(field.name, added)) {
        throw dbhost::Error("NAMES.DB has a field " + field.name +
                            ", which the presort adds to MAIL.DB itself: rename it on import (--map \"" + field.name +
                            "=Another name\")");
      }
    }
    if (field.name.find('|') != std::string::npos || field.name.front() == ' ' || field.name.back() == ' ') {
      throw dbhost::Error("NAMES.DB's field \"" + field.name +
                          "\" cannot be named in a query (a '|' or a blank at an end): rename it on import (--map \"" +
                          field.name + "=Another name\")");
    }
    checkHeads += " " + field.name + std::string(field.name.size() < 5 ? 5 - field.name.size() : 0, ' ') + " |";
    checkCells += " Check" + std::string(field.name.size() > 5 ? field.name.size() - 5 : 0, ' ') + " |";
    bool address = false;
    for (const char* five : {"Name", "Address", "City", "State", "Zip"}) {
      address = address || dbhost::sameName(field.name, five);
    }
    if (address) continue;
    ++element;
    const std::string example = "_EG" + std::string(element < 10 ? "0" : "") + std::to_string(element);
    const std::string::size_type width = std::max(field.name.size(), example.size());
    extraHeads += " " + field.name + std::string(width - field.name.size(), ' ') + " |";
    extraCells += " " + example + std::string(width - example.size(), ' ') + " |";
  }

  if (!host.isTable(":WORK:rate.db")) {
    throw dbhost::Error("the working directory " + workdir +
                        " has no RATE.DB: import the rates first (dbhost import RATES.csv " + workdir +
                        "/RATE.DB --type FirstClassPresort=N --type NormalRate=N)");
  }
  auto rate = host.openCursor(":WORK:rate.db");
  std::map<std::string, std::string> rateText;
  for (const char* field : {"FirstClassPresort", "NormalRate"}) {
    if (dbhost::findField(rate->schema(), field) < 0) {
      throw dbhost::Error("RATE.DB has no field " + std::string(field) +
                          ": it needs the fields FirstClassPresort and NormalRate");
    }
    if (rate->eof()) {
      throw dbhost::Error(
          "RATE.DB has no record: enter the rates per piece, FirstClassPresort and NormalRate, in its first record");
    }
    const dbhost::Value value = rate->get(field);
    const auto number = dbhost::numberIn(value);
    if (dbhost::isBlank(value)) {
      throw dbhost::Error("RATE.DB's " + std::string(field) +
                          " is blank: enter the rate per piece in its first record, e.g. 0.290");
    }
    if (!number) {
      throw dbhost::Error("RATE.DB's " + std::string(field) + " is \"" + dbhost::displayText(value) +
                          "\", not a number: import the rates as numbers (dbhost import RATES.csv " + workdir +
                          "/RATE.DB --replace --type " + field + "=N)");
    }
    if (*number < 0) {
      throw dbhost::Error("RATE.DB's " + std::string(field) + " is " + dbhost::displayText(value) +
                          ": a rate cannot be negative");
    }
    // The postage is kept exactly, up to about 922 trillion: at a million
    // per piece that is still 922 million pieces.
    if (!(*number <= 1000000)) {
      // Shown as it was written: all its digits, no exponent.
      std::string written = host.format("W.3,ET", value);
      written.erase(written.find_last_not_of('0') + 1);
      if (written.back() == '.') written.pop_back();
      throw dbhost::Error("RATE.DB's " + std::string(field) + " is " + written +
                          ": a rate per piece cannot be more than 1000000; enter the rate per piece in its first "
                          "record, e.g. 0.290");
    }
    rateText[field] = host.format("W.3,ET", value);
  }
  rate->close();
  const std::string FirstClassPresort = rateText["FirstClassPresort"];
  const std::string NormalRate = rateText["NormalRate"];

  // The inputs are sound: from here on the run writes, and the mailing is
  // unfinished until its last stage is done. Marked first, so that a folder
  // the run cannot write never becomes WORK.
  host.markUnfinished("WORK", "MAILPREP");
  host.addAlias("WORK", "Standard", workdir);

  if (host.isTable(":WORK:MAIL.DB")) host.deleteTable(":WORK:MAIL.DB");
  if (host.isTable(":WORK:NOZIP.DB")) host.deleteTable(":WORK:NOZIP.DB");
  // Every field of NAMES.DB, Name and Address wide enough for the separators'
  // texts, then the presort's four.
  dbhost::Schema mailFields = names;
  for (auto& field : mailFields) {
    if ((dbhost::sameName(field.name, "Name") || dbhost::sameName(field.name, "Address")) && field.type.width < 20) {
      field.type.width = 20;
    }
  }
  mailFields.push_back({"Zip5", dbhost::FieldType::parse("A5")});
  mailFields.push_back({"Zip3", dbhost::FieldType::parse("A3")});
  mailFields.push_back({"Cat", dbhost::FieldType::parse("A1")});
  mailFields.push_back({"Printed", dbhost::FieldType::parse("A1")});
  host.createTable(":WORK:mail.db", mailFields);

  host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 NAMES.DB | Name  | Address | City  | State | Zip   |)" + extraHeads + R"(
          | _EG01 | _EG02   | _EG03 | _EG04 | _EG05 |)" + extraCells + R"(

 MAIL.DB | Name  | Address | City  | State | Zip   | Zip5  | Zip3  |)" + extraHeads + R"(
 Insert  | _EG01 | _EG02   | _EG03 | _EG04 | _EG05 | _EG05 | _EG05 |)" + extraCells + R"(


EndQuery)");

  // A piece whose Zip is no ZIP code (blank, "ABCDE", "1464", " 02134")
  // joins no group: it is Residual now, and the counts below pass it over.
  // The scan reads Zip alone and changes nothing; the marking is two change
  // queries, one for the blank Zips and one for the others, listed in
  // BADZIP.DB.
  long long pieceCount = 0;
  long long withoutZip = 0;
  long long lostZeros = 0;  // of those, ZIPs a spreadsheet took for numbers: 3, 4, 7 or 8 digits
  bool blankZip = false;
  std::set<std::string> badZips;
  auto mail = host.openCursor(":WORK:mail.db");
  mail->scan({"Zip"}, [&](dbhost::Cursor& piece) {
    ++pieceCount;
    const dbhost::Value zip = piece.get("Zip");
    const std::string* text = std::get_if<std::string>(&zip);
    const bool dash = text != nullptr && text->size() == 10 && (*text)[5] == '-';
    bool usable = text != nullptr && (text->size() == 5 || text->size() == 9 || dash);
    for (std::string::size_type i = 0; usable && i < text->size(); ++i) {
      usable = (dash && i == 5) || ((*text)[i] >= '0' && (*text)[i] <= '9');
    }
    if (usable) return;
    ++withoutZip;
    if (text == nullptr) {
      blankZip = true;
      return;
    }
    badZips.insert(*text);
    bool digits = text->size() == 3 || text->size() == 4 || text->size() == 7 || text->size() == 8;
    for (std::string::size_type i = 0; digits && i < text->size(); ++i) digits = (*text)[i] >= '0' && (*text)[i] <= '9';
    if (digits) ++lostZeros;
  });
  mail->close();
  if (blankZip) {
    host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Zip   | Cat        |
         | blank | changeto 3 |


EndQuery)");
  }
  if (!badZips.empty()) {
    host.createTable(":WORK:badzip.db", {names[dbhost::findField(names, "Zip")]});
    auto badZip = host.openCursor(":WORK:badzip.db");
    badZip->edit();
    for (const std::string& zip : badZips) {
      badZip->insertBeforeRecord();
      badZip->set("Zip", zip);
    }
    badZip->endEdit();
    badZip->close();
    host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 BADZIP.DB | Zip  |
           | _zip |

 MAIL.DB | Zip  | Cat        |
         | _zip | changeto 3 |


EndQuery)");
  }
  if (withoutZip > 0) {
    host.executeQBEString(R"(Query

ANSWER: :WORK:NOZIP.DB

 MAIL.DB |)" + checkHeads + R"( Cat |
         |)" + checkCells + R"( 3   |


EndQuery)");
  }

  // Stage 2: the five-digit ZIPs that direct_min or more pieces share.
  host.message("Generating Zip Code List");
  host.executeQBEString(R"(Query

ANSWER: :WORK:ZC1.DB

 MAIL.DB | Zip5                             | Cat   |
         | Check calc count all as Quantity | blank |


EndQuery)");
  host.executeQBEString(R"(Query

ANSWER: :WORK:ZipCount.DB

 ZC1.DB | Zip5   | Quantity |
        | Check  | Check >)" +
                        std::to_string(directMin - 1) + R"( |


EndQuery)");

  // Stage 3: Direct pieces. The pieces join the Direct list on their Zip5,
  // so a ZIP+4 piece is Direct with the rest of its five-digit group.
  host.message("Marking Category 1");
  host.executeQBEString(R"(Query

ANSWER: :WORK:CAT1.DB

 MAIL.DB | Zip       | Zip5      | Cat               |
         |           | _zip      | blank, changeto 1 |

 ZIPCOUNT.DB | Zip5 |
             | _zip |


EndQuery)");

  // Stage 4: the three-digit prefixes of the pieces left.
  host.message("Counting unique 3 Digit Zip Codes");
  host.executeQBEString(R"(Query

ANSWER: :WORK:3DGTZIP.DB

 MAIL.DB | Zip3                             | Cat   |
         | Check calc count all as Quantity | blank |


EndQuery)");

  // Stage 5: Zip 3 pieces, zip3_min or more left with one prefix.
  host.message("Marking Category 2");
  host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 3DGTZIP.DB | Zip3 | Quantity |
            | _zip | >)" +
                        std::to_string(zip3Min - 1) + R"(      |

 MAIL.DB | Zip3 | Cat               |
         | _zip | blank, changeto 2 |


EndQuery)");

  // Stage 6: Residual pieces, then the postage and the report's tables.
  host.message("Marking Category 3");
  host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 MAIL.DB | Cat               |
         | blank, changeto 3 |


EndQuery)");

  host.executeQBEString(R"(Query

ANSWER: :WORK:cat.DB

 MAIL.DB | Cat                              |
         | Check calc count all as Quantity |


EndQuery)");
  host.create(":WORK:category.db").like(":WORK:cat.db").with("Postage", "$").endCreate();
  host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Cat  | Quantity |
      Insert | _cat | _count   |

 CAT.DB | Cat  | Quantity |
        | _cat | _count   |


EndQuery)");
  host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Cat | Quantity | Postage            |
             | <3  | _c       | changeto _c * )" +
                        FirstClassPresort + R"( |


EndQuery)");
  host.executeQBEString(R"(Query

ANSWER: :PRIV:ANSWER.DB

 CATEGORY.DB | Cat | Quantity | Postage           |
             | >2  | _c       | changeto _c * )" +
                        NormalRate + R"( |


EndQuery)");
  host.executeQBEString(R"(Query

ANSWER: :WORK:SUMPOSTG.DB

 CATEGORY.DB | Quantity                 | Postage                  |
             | calc sum as PiecesToMail | calc sum as TotalPostage |


EndQuery)");
  host.executeQBEString(R"(Query

ANSWER: :WORK:CAT2.DB

 MAIL.DB | Zip3   | Cat                                 |
         | Check  | Check 2, calc count all as Quantity |


EndQuery)");
  host.executeQBEString(R"(Query

ANSWER: :WORK:CAT3.DB

 MAIL.DB | Zip3   | Cat                                 |
         | Check  | Check 3, calc count all as Quantity |


EndQuery)");

  // Stage 7: label order with separator records, then the windows.
  host.message("Removing Temporary Tables");
  if (host.isTable(":WORK:badzip.db")) host.deleteTable(":WORK:badzip.db");
  if (host.isTable(":WORK:zc1.db")) host.deleteTable(":WORK:zc1.db");
  if (host.isTable(":WORK:cat1.db")) host.deleteTable(":WORK:cat1.db");
  if (host.isTable(":WORK:cat.db")) host.deleteTable(":WORK:cat.db");

  host.sort(":WORK:mail.db").on("Cat").on("Zip").on("Name").endSort();

  mail = host.openCursor(":WORK:mail.db");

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
    if (dbhost::asNumber(record.get("Quantity"), "Quantity of 3DGTZIP.DB") < zip3Min) return;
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
  host.markFinished("WORK", "MAILPREP");

  host.openTableWindow(":WORK:mail.db");
  host.openTableWindow(":WORK:zipcount.db");
  host.openTableWindow(":WORK:3DGTZIP.DB");
  host.openTableWindow(":WORK:CATEGORY.DB");
  host.openTableWindow(":WORK:SUMPOSTG.DB");

  // After the run: advice on what the mailing holds.
  if (pieceCount < 500) {
    host.message("Only " + std::to_string(pieceCount) +
                 " pieces: presorted First-Class mail needs 500 or more per mailing");
  }
  if (withoutZip > 0) {
    std::string zeros;
    if (lostZeros > 0) {
      const std::string which = lostZeros == withoutZip ? (lostZeros == 1 ? "it" : "all of them")
                                                         : std::to_string(lostZeros) + " of them";
      zeros = "; " + which +
              (lostZeros == 1 ? " looks like a ZIP that lost its leading zeros"
                              : " look like ZIPs that lost their leading zeros") +
              " in a spreadsheet (2134 for 02134): import the list again with --zip Zip to put them back "
              "(dbhost import LIST.csv " + workdir + "/NAMES.DB --replace --zip Zip)";
    }
    host.message(std::to_string(withoutZip) + (withoutZip == 1 ? " piece has" : " pieces have") +
                 " no usable ZIP (Residual): dbhost export :WORK:NOZIP.DB lists them" + zeros);
  }

  // The closing line, from the result tables: how the mailing came out,
  // where its tables are, what comes next.
  std::map<std::string, long long> quantity = {{"1", 0}, {"2", 0}, {"3", 0}};
  auto category = host.openCursor(":WORK:CATEGORY.DB");
  category->scan([&](dbhost::Cursor& record) {
    quantity[dbhost::displayText(record.get("Cat"))] =
        std::llround(dbhost::asNumber(record.get("Quantity"), "Quantity of CATEGORY.DB"));
  });
  category->close();
  long long piecesToMail = 0;
  dbhost::Value totalPostage = dbhost::Money{};
  auto sumPostage = host.openCursor(":WORK:SUMPOSTG.DB");
  sumPostage->scan([&](dbhost::Cursor& record) {
    if (dbhost::isBlank(record.get("PiecesToMail"))) return;  // no pieces: no sums
    piecesToMail = std::llround(dbhost::asNumber(record.get("PiecesToMail"), "PiecesToMail of SUMPOSTG.DB"));
    totalPostage = record.get("TotalPostage");
  });
  sumPostage->close();
  host.closingMessage("Mailing presorted: " + std::to_string(piecesToMail) +
                      (piecesToMail == 1 ? " piece" : " pieces") + " (Direct " + std::to_string(quantity["1"]) +
                      ", Zip 3 " + std::to_string(quantity["2"]) + ", Residual " + std::to_string(quantity["3"]) +
                      "), postage " + host.format("W.$,E$WNWDWLWPW,S+W-W", totalPostage) + "; tables in " +
                      std::filesystem::canonical(workdir).string() +
                      "; next: dbhost print MAILSUMM (summary), dbhost print MAILLABL (labels)");
}

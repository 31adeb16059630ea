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
// (the pieces of one five-digit ZIP that make a Direct group) and zip3_min
// (the pieces of one three-digit prefix that make a Zip 3 group), whole
// numbers of at least 1 whose defaults are the host's. A failed check stops the run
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
//
// run() below is the script, stage by stage; each stage's queries follow it
// in the order it calls them.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbhost/host.h"
#include "dbhost/shell_word.h"
#include "inputs.h"
#include "tables/mailing_tables.h"

namespace {

using dbhost::Host;
using mailing::Inputs;

// What the Zip scan of stage 1 found: the pieces, and those without a ZIP.
struct ZipScan {
  long long pieces = 0;
  long long withoutZip = 0;
  long long lostZeros = 0;  // of those, ZIPs a spreadsheet took for numbers: 3, 4, 7 or 8 digits
  bool blankZip = false;
  std::set<std::string> badZips;  // the Zip texts that are no ZIP code, blank aside
};

void makeMailTable(Host& host, const dbhost::Schema& names);
ZipScan setAsidePiecesWithoutZip(Host& host, const dbhost::Schema& names);
void listDirectZips(Host& host, int directMin);
void markDirect(Host& host);
void countZip3Prefixes(Host& host);
void markZip3(Host& host, int zip3Min);
void markResidualAndPrice(Host& host, const Inputs& inputs);
void removeTemporaryTables(Host& host);
void putInLabelOrder(Host& host, const Inputs& inputs);
void openResultWindows(Host& host);
void adviseOnMailing(Host& host, const ZipScan& zips, const std::string& workdir);
std::string closingLine(Host& host);

}  // namespace

extern "C" DBHOST_EXPORT void run(dbhost::Event& eventInfo) {
  Host& host = eventInfo.host();

  // Stage 1: the inputs checked, then the mailing table, one piece per address.
  host.message("Creating Tables - Please be Patient");
  const Inputs inputs = mailing::checkInputs(host);
  // The inputs are sound: from here on the run writes, and the mailing is
  // unfinished until its last stage is done. Marked first, so that a folder
  // the run cannot write never becomes WORK.
  host.markUnfinished("WORK", "MAILPREP");
  host.addAlias("WORK", "Standard", inputs.workdir);
  makeMailTable(host, inputs.names);
  const ZipScan zips = setAsidePiecesWithoutZip(host, inputs.names);

  // Stage 2: the five-digit ZIPs that direct_min or more pieces share.
  host.message("Generating Zip Code List");
  listDirectZips(host, inputs.directMin);

  // Stage 3: Direct pieces.
  host.message("Marking Category 1");
  markDirect(host);

  // Stage 4: the three-digit prefixes of the pieces left.
  host.message("Counting unique 3 Digit Zip Codes");
  countZip3Prefixes(host);

  // Stage 5: Zip 3 pieces, zip3_min or more left with one prefix.
  host.message("Marking Category 2");
  markZip3(host, inputs.zip3Min);

  // Stage 6: Residual pieces, then the postage and the report's tables.
  host.message("Marking Category 3");
  markResidualAndPrice(host, inputs);

  // Stage 7: label order with separator records, then the windows.
  host.message("Removing Temporary Tables");
  removeTemporaryTables(host);
  putInLabelOrder(host, inputs);
  host.markFinished("WORK", "MAILPREP");
  openResultWindows(host);

  // After the run: advice on what the mailing holds, then the closing line.
  adviseOnMailing(host, zips, inputs.workdir);
  host.closingMessage(closingLine(host));
}

namespace {

// The names in one of the mailing table list's arrays, as texts.
std::vector<std::string> textsOf(const auto& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.emplace_back(item);
  return out;
}

// One row of a query's grid: " first | cell | cell |". The host trims
// every cell, so the columns need not line up.
std::string row(std::string_view first, const std::vector<std::string>& cells) {
  std::string text = " " + std::string(first) + " |";
  for (const std::string& cell : cells) text += " " + cell + " |";
  return text;
}

// One grid of a query: a row of the table and its fields, and one row of
// cells under it ("Insert" or blank at its head).
std::string grid(std::string_view table, const std::vector<std::string>& fields, std::string_view head,
                 const std::vector<std::string>& cells) {
  return "\n" + row(table, fields) + "\n" + row(head, cells) + "\n";
}

// Runs the query of `grids` (each grid line after a newline, a blank line
// between grids) into the answer table `answer`.
void query(Host& host, std::string_view answer, const std::string& grids) {
  host.executeQBEString("Query\n\nANSWER: " + std::string(answer) + "\n" + grids + "\n\nEndQuery");
}

bool isAddressField(std::string_view name) {
  for (std::string_view field : mailing::kAddressFields) {
    if (dbhost::sameName(name, field)) return true;
  }
  return false;
}

// MAIL.DB: every field of NAMES.DB, Name and Address wide enough for the
// separators' texts, then the presort's four; one piece per address.
void makeMailTable(Host& host, const dbhost::Schema& names) {
  if (host.isTable(":WORK:MAIL.DB")) host.deleteTable(":WORK:MAIL.DB");
  if (host.isTable(":WORK:NOZIP.DB")) host.deleteTable(":WORK:NOZIP.DB");
  const int separatorWidth = static_cast<int>(mailing::kSeparatorName.size());
  dbhost::Schema mailFields = names;
  for (auto& field : mailFields) {
    if ((dbhost::sameName(field.name, "Name") || dbhost::sameName(field.name, "Address")) &&
        field.type.width < separatorWidth) {
      field.type.width = separatorWidth;
    }
  }
  for (const auto& added : mailing::kMailExtraFields) {
    mailFields.push_back({std::string(added.name), dbhost::FieldType::parse(added.type)});
  }
  host.createTable(":WORK:mail.db", mailFields);

  // The five address fields are _EG01 to _EG05, the others _EG06 on; Zip5
  // and Zip3 take the Zip, cut to their width.
  std::vector<std::string> address = textsOf(mailing::kAddressFields), examples, extraHeads, extraCells;
  for (int element = 1; element <= 5; ++element) examples.push_back("_EG0" + std::to_string(element));
  int element = 5;
  for (const auto& field : names) {
    if (isAddressField(field.name)) continue;
    ++element;
    extraHeads.push_back(field.name);
    extraCells.push_back("_EG" + std::string(element < 10 ? "0" : "") + std::to_string(element));
  }
  auto plus = [](std::vector<std::string> cells, const std::vector<std::string>& more) {
    cells.insert(cells.end(), more.begin(), more.end());
    return cells;
  };
  query(host, ":PRIV:ANSWER.DB",
        grid("NAMES.DB", plus(address, extraHeads), "", plus(examples, extraCells)) +
            grid("MAIL.DB", plus(plus(address, {"Zip5", "Zip3"}), extraHeads), "Insert",
                 plus(plus(examples, {"_EG05", "_EG05"}), extraCells)));
}

// Whether `text` is all digits but, where `dash`, at position 5.
bool digitsOnly(const std::string& text, bool dash) {
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (!((dash && i == 5) || (text[i] >= '0' && text[i] <= '9'))) return false;
  }
  return true;
}

// A piece whose Zip is no ZIP code (blank, "ABCDE", "1464", " 02134")
// joins no group: it is Residual now, and the counts of the later stages
// pass it over. The scan reads Zip alone and changes nothing; the marking
// is two change queries, one for the blank Zips and one for the others,
// listed in BADZIP.DB; NOZIP.DB lists the pieces.
ZipScan setAsidePiecesWithoutZip(Host& host, const dbhost::Schema& names) {
  ZipScan zips;
  auto mail = host.openCursor(":WORK:mail.db");
  mail->scan({"Zip"}, [&](dbhost::Cursor& piece) {
    ++zips.pieces;
    const dbhost::Value zip = piece.get("Zip");
    const std::string* text = std::get_if<std::string>(&zip);
    const bool dash = text != nullptr && text->size() == 10 && (*text)[5] == '-';
    if (text != nullptr && (text->size() == 5 || text->size() == 9 || dash) && digitsOnly(*text, dash)) return;
    ++zips.withoutZip;
    if (text == nullptr) {
      zips.blankZip = true;
      return;
    }
    zips.badZips.insert(*text);
    const auto size = text->size();
    if ((size == 3 || size == 4 || size == 7 || size == 8) && digitsOnly(*text, false)) ++zips.lostZeros;
  });
  mail->close();
  if (zips.blankZip) {
    query(host, ":PRIV:ANSWER.DB", grid("MAIL.DB", {"Zip", "Cat"}, "", {"blank", "changeto 3"}));
  }
  if (!zips.badZips.empty()) {
    host.createTable(":WORK:badzip.db", {names[dbhost::findField(names, "Zip")]});
    auto badZip = host.openCursor(":WORK:badzip.db");
    badZip->edit();
    for (const std::string& zip : zips.badZips) {
      badZip->insertBeforeRecord();
      badZip->set("Zip", zip);
    }
    badZip->endEdit();
    badZip->close();
    query(host, ":PRIV:ANSWER.DB",
          grid("BADZIP.DB", {"Zip"}, "", {"_zip"}) + grid("MAIL.DB", {"Zip", "Cat"}, "", {"_zip", "changeto 3"}));
  }
  if (zips.withoutZip > 0) {
    std::vector<std::string> heads, checks;
    for (const auto& field : names) {
      heads.push_back(field.name);
      checks.push_back("Check");
    }
    heads.push_back("Cat");
    checks.push_back("3");
    query(host, ":WORK:NOZIP.DB", grid("MAIL.DB", heads, "", checks));
  }
  return zips;
}

// ZC1.DB counts the pieces of each five-digit ZIP; ZIPCOUNT.DB keeps the
// ZIPs of direct_min or more.
void listDirectZips(Host& host, int directMin) {
  query(host, ":WORK:ZC1.DB", R"(
 MAIL.DB | Zip5                             | Cat   |
         | Check calc count all as Quantity | blank |
)");
  query(host, ":WORK:ZipCount.DB", R"(
 ZC1.DB | Zip5   | Quantity |
        | Check  | Check >)" + std::to_string(directMin - 1) + R"( |
)");
}

// The pieces join the Direct list on their Zip5, so a ZIP+4 piece is
// Direct with the rest of its five-digit group.
void markDirect(Host& host) {
  query(host, ":WORK:CAT1.DB", R"(
 MAIL.DB | Zip       | Zip5      | Cat               |
         |           | _zip      | blank, changeto 1 |

 ZIPCOUNT.DB | Zip5 |
             | _zip |
)");
}

void countZip3Prefixes(Host& host) {
  query(host, ":WORK:3DGTZIP.DB", R"(
 MAIL.DB | Zip3                             | Cat   |
         | Check calc count all as Quantity | blank |
)");
}

void markZip3(Host& host, int zip3Min) {
  query(host, ":PRIV:ANSWER.DB", R"(
 3DGTZIP.DB | Zip3 | Quantity |
            | _zip | >)" + std::to_string(zip3Min - 1) + R"( |

 MAIL.DB | Zip3 | Cat               |
         | _zip | blank, changeto 2 |
)");
}

// The pieces left are Residual. CATEGORY.DB prices each category's pieces
// (1 and 2 at the presort rate, 3 at the normal one), SUMPOSTG.DB adds
// them up, and CAT2.DB and CAT3.DB count the Zip 3 and Residual pieces per
// prefix for the summary report.
void markResidualAndPrice(Host& host, const Inputs& inputs) {
  query(host, ":PRIV:ANSWER.DB", R"(
 MAIL.DB | Cat               |
         | blank, changeto 3 |
)");
  query(host, ":WORK:cat.DB", R"(
 MAIL.DB | Cat                              |
         | Check calc count all as Quantity |
)");
  host.create(":WORK:category.db").like(":WORK:cat.db").with("Postage", "$").endCreate();
  query(host, ":PRIV:ANSWER.DB", R"(
 CATEGORY.DB | Cat  | Quantity |
      Insert | _cat | _count   |

 CAT.DB | Cat  | Quantity |
        | _cat | _count   |
)");
  query(host, ":PRIV:ANSWER.DB", R"(
 CATEGORY.DB | Cat | Quantity | Postage            |
             | <3  | _c       | changeto _c * )" + inputs.firstClassPresort + R"( |
)");
  query(host, ":PRIV:ANSWER.DB", R"(
 CATEGORY.DB | Cat | Quantity | Postage           |
             | >2  | _c       | changeto _c * )" + inputs.normalRate + R"( |
)");
  query(host, ":WORK:SUMPOSTG.DB", R"(
 CATEGORY.DB | Quantity                 | Postage                  |
             | calc sum as PiecesToMail | calc sum as TotalPostage |
)");
  query(host, ":WORK:CAT2.DB", R"(
 MAIL.DB | Zip3   | Cat                                 |
         | Check  | Check 2, calc count all as Quantity |
)");
  query(host, ":WORK:CAT3.DB", R"(
 MAIL.DB | Zip3   | Cat                                 |
         | Check  | Check 3, calc count all as Quantity |
)");
}

void removeTemporaryTables(Host& host) {
  for (std::string_view table : mailing::kTemporaryTables) {
    const std::string name = ":WORK:" + std::string(table);
    if (host.isTable(name)) host.deleteTable(name);
  }
}

// A separator record goes ahead of the first piece of each group of a
// category: of each group of `groups` (keyed by `key`) with `least` pieces
// or more, or, without `groups`, of the whole category.
struct Separator {
  std::string_view groups;
  std::string_view key;
  std::string_view category;
  int least;
  std::string_view address;
};

void insertSeparator(dbhost::Cursor& mail, const std::vector<dbhost::FieldValue>& at, std::string_view address) {
  if (!mail.locate(at)) return;
  mail.edit();
  mail.insertBeforeRecord();
  mail.set("Name", std::string(mailing::kSeparatorName));
  mail.set("Address", std::string(address));
  mail.endEdit();
}

// MAIL.DB sorted for the labels, by category, Zip and Name, with a
// separator record ahead of each Direct ZIP, each Zip 3 prefix and the
// Residual pieces.
void putInLabelOrder(Host& host, const Inputs& inputs) {
  host.sort(":WORK:mail.db").on("Cat").on("Zip").on("Name").endSort();
  const Separator separators[] = {
      {":WORK:zipcount.db", "Zip5", "1", inputs.directMin, mailing::kDirectSeparator},
      {":WORK:3dgtzip.db", "Zip3", "2", inputs.zip3Min, mailing::kZip3Separator},
      {"", "", "3", 0, mailing::kResidualSeparator},
  };
  auto mail = host.openCursor(":WORK:mail.db");
  for (const Separator& separator : separators) {
    const std::string category(separator.category);
    if (separator.groups.empty()) {
      insertSeparator(*mail, {{"Cat", category}}, separator.address);
      continue;
    }
    auto groups = host.openCursor(separator.groups);
    const std::string key(separator.key), what = "Quantity of " + groups->tableName();
    groups->scan([&](dbhost::Cursor& group) {
      if (dbhost::asNumber(group.get("Quantity"), what) < separator.least) return;
      insertSeparator(*mail, {{key, group.get(key)}, {"Cat", category}}, separator.address);
    });
    groups->close();
  }
  mail->close();
}

void openResultWindows(Host& host) {
  for (const char* table : {":WORK:mail.db", ":WORK:zipcount.db", ":WORK:3DGTZIP.DB", ":WORK:CATEGORY.DB",
                            ":WORK:SUMPOSTG.DB"}) {
    host.openTableWindow(table);
  }
}

void adviseOnMailing(Host& host, const ZipScan& zips, const std::string& workdir) {
  if (zips.pieces < 500) {
    host.message("Only " + std::to_string(zips.pieces) +
                 " pieces: presorted First-Class mail needs 500 or more per mailing");
  }
  if (zips.withoutZip == 0) return;
  std::string zeros;
  if (zips.lostZeros > 0) {
    const std::string which = zips.lostZeros == zips.withoutZip
                                  ? (zips.lostZeros == 1 ? "it" : "all of them")
                                  : std::to_string(zips.lostZeros) + " of them";
    zeros = "; " + which +
            (zips.lostZeros == 1 ? " looks like a ZIP that lost its leading zeros"
                                 : " look like ZIPs that lost their leading zeros") +
            " in a spreadsheet (2134 for 02134): import the list again with --zip Zip to put them back "
            "(dbhost import LIST.csv " + host.tableForCommand(workdir, "NAMES.DB") + " --replace --zip Zip)";
  }
  host.message(std::to_string(zips.withoutZip) + (zips.withoutZip == 1 ? " piece has" : " pieces have") +
               " no usable ZIP (Residual): dbhost export :WORK:NOZIP.DB lists them" + zeros);
}

// From the result tables: how the mailing came out, where its tables are,
// what comes next.
std::string closingLine(Host& host) {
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
  return "Mailing presorted: " + std::to_string(piecesToMail) + (piecesToMail == 1 ? " piece" : " pieces") +
         " (Direct " + std::to_string(quantity["1"]) + ", Zip 3 " + std::to_string(quantity["2"]) + ", Residual " +
         std::to_string(quantity["3"]) + "), postage " + host.format("W.$,E$WNWDWLWPW,S+W-W", totalPostage) +
         "; tables in " + dbhost::shellWord(host.aliasPath("WORK")) +
         "; next: dbhost print MAILSUMM (summary), dbhost print MAILLABL (labels)";
}

}  // namespace

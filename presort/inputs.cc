/*
 * Gathers what a presort run needs and refuses bad input with an error that says how to mend it.
 * checkInputs reads the settings first, then defines WORK, because the table names after it start
 * with :WORK: and resolve through that alias. The address list is checked next, then the rate
 * table, whose cursor is opened only once its fields are known to exist. rateIn turns each rate
 * into the text that the pricing queries take.
 */
#include "inputs.h"

#include <limits>
#include <string>
#include <vector>

#include "tables/mailing_tables.h"

namespace mailing {

namespace {

using dbhost::Host;

// A rate of RATE.DB's first record, as the queries write it.
std::string rateIn(Host& host, dbhost::Cursor& rate, const std::string& field, const std::string& workdir) {
  // The cursor has not been moved since it was opened, so an end here means an empty table.
  if (rate.eof()) {
    throw dbhost::Error(
        "RATE.DB has no record: enter the rates per piece, FirstClassPresort and NormalRate, in its first record");
  }
  const dbhost::Value value = rate.get(field);
  const auto number = dbhost::numberIn(value);
  // Tested ahead of the missing number, so that a blank field is reported as blank.
  if (dbhost::isBlank(value)) {
    throw dbhost::Error("RATE.DB's " + field + " is blank: enter the rate per piece in its first record, e.g. 0.290");
  }
  if (!number) {
    throw dbhost::Error("RATE.DB's " + field + " is \"" + dbhost::displayText(value) +
                        "\", not a number: import the rates as numbers (dbhost import RATES.csv " +
                        host.tableForCommand(workdir, "RATE.DB") + " --replace --type " + field + "=N)");
  }
  // A NaN would pass this test but fail the negated comparison that follows.
  if (*number < 0) {
    throw dbhost::Error("RATE.DB's " + field + " is " + dbhost::displayText(value) + ": a rate cannot be negative");
  }
  // The postage is kept exactly, up to about 922 trillion: at a million
  // per piece that is still 922 million pieces.
  if (!(*number <= 1000000)) {
    // Shown as it was written: all its digits, no exponent.
    std::string written = host.format("W.3,ET", value);
    // Text such as 1500000.250 becomes 1500000.25; 2000000.000 becomes 2000000. with a bare point,
    // which the next line drops.
    written.erase(written.find_last_not_of('0') + 1);
    if (written.back() == '.') written.pop_back();
    throw dbhost::Error("RATE.DB's " + field + " is " + written +
                        ": a rate per piece cannot be more than 1000000; enter the rate per piece in its first "
                        "record, e.g. 0.290");
  }
  return host.format("W.3,ET", value);
}

}  // namespace

Inputs checkInputs(Host& host) {
  Inputs inputs;
  constexpr int most = std::numeric_limits<int>::max();
  // The minimum must be at least 1 because the queries ask for a Quantity above one less: 150
  // gives >149, and 1 gives >0.
  inputs.directMin = host.wholeSetting("direct_min", "pieces", 1, most);
  inputs.zip3Min = host.wholeSetting("zip3_min", "pieces", 1, most);
  inputs.workdir = host.setting("workdir", ".");
  host.addAliasForRun("WORK", "Standard", inputs.workdir);
  const std::string& workdir = inputs.workdir;
  const std::string namesTable = host.tableForCommand(workdir, "NAMES.DB");

  dbhost::TableNeeds names;
  names.table = ":WORK:NAMES.DB";
  names.fields.assign(kAddressFields.begin(), kAddressFields.end());
  // Zip has to be text: the later scan of MAIL.DB counts a value that holds no string as a blank
  // ZIP.
  names.textFields = {"Name", "Address", "Zip"};
  // MAIL.DB is the address list's fields with these appended, so a list that already had one would
  // yield it twice.
  for (const auto& added : kMailExtraFields) names.reserved.emplace_back(added.name);
  names.reservedBecause = "the presort adds to MAIL.DB itself";
  // The query that fills MAIL.DB names each field of the list as a column, not just the five
  // address fields.
  names.everyFieldQueried = true;
  names.listFields = true;
  names.ifNoTable = "the working directory " + workdir +
                    " has no NAMES.DB: import the address list first (dbhost import LIST.csv " + namesTable + ")";
  names.ifNoField = "name the columns on import, e.g. dbhost import LIST.csv " + namesTable +
                    " --replace --map \"ZIP Code=Zip\"";
  inputs.names = host.checkTable(names);

  dbhost::TableNeeds rates;
  rates.table = ":WORK:RATE.DB";
  for (const auto& field : kRate.fields) {
    if (!field.name.empty()) rates.fields.emplace_back(field.name);
  }
  rates.ifNoTable = "the working directory " + workdir + " has no RATE.DB: import the rates first (dbhost import " +
                    "RATES.csv " + host.tableForCommand(workdir, "RATE.DB") +
                    " --type FirstClassPresort=N --type NormalRate=N)";
  rates.ifNoField = "it needs the fields FirstClassPresort and NormalRate";
  host.checkTable(rates);
  auto rate = host.openCursor(rates.table);
  inputs.firstClassPresort = rateIn(host, *rate, "FirstClassPresort", workdir);
  inputs.normalRate = rateIn(host, *rate, "NormalRate", workdir);
  rate->close();
  return inputs;
}

}  // namespace mailing

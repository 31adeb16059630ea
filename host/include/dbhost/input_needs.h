// What a script requires of an input table, for Host::checkTable: the
// fields it reads, which of them hold text, the names it must not find
// (fields the script adds itself), and the advice each error gives. The
// host writes the rest of each message, naming the table and its fields.
#pragma once

#include <string>
#include <vector>

namespace dbhost {

struct TableNeeds {
  std::string table;                    // ":WORK:NAMES.DB": its file part names it in errors
  std::vector<std::string> fields;      // it has these fields
  std::vector<std::string> textFields;  // of them, these are alpha
  std::vector<std::string> reserved;    // and it has none of these
  std::string reservedBecause;          // "the presort adds to MAIL.DB itself"
  bool everyFieldQueried = false;       // each of its fields is named in a query text
  bool listFields = false;              // a missing field's error lists the fields it has
  std::string ifNoTable;                // the whole error when the table is not there
  std::string ifNoField;                // the advice after "T has no field A, B: "
};

}  // namespace dbhost

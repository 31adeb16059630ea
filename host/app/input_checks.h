// The checks a script asks of its inputs before it writes anything: a
// setting that is a whole number in a range, and an input table that has
// the fields the script reads (Host::wholeSetting, Host::checkTable). They
// judge texts and structures only; the session finds them.
#pragma once

#include <string_view>

#include "dbhost/field_type.h"
#include "dbhost/input_needs.h"

namespace dbhost::app {

// `text`, the setting `key` (`fallback` when it was not set), as a whole
// number from `least` to `most`. Throws naming the setting, the text, the
// range in `unit` and the default otherwise.
int wholeNumber(std::string_view key, std::string_view text, std::string_view fallback, std::string_view unit,
                int least, int most);

// Throws as Host::checkTable does when `fields`, the structure of the table
// whose file is `file` ("NAMES.DB"), falls short of `needs`.
void checkFields(std::string_view file, const Schema& fields, const TableNeeds& needs);

}  // namespace dbhost::app

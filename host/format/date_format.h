// Dates as text by a date format specification.
//
// A date specification is "D", then element codes (a letter and a digit:
// W weekday, M month, D day, Y year), then "O(" a pattern ")". The pattern
// is copied with %W, %M, %D and %Y replaced by the elements as their codes
// ask ("%%" is a percent sign):
//   W1 "Mon"        W2 "Monday"
//   M1 "1"   M2 "01"   M3 "Jan"   M4 "January"
//   D1 "3"   D2 "03"
//   Y1/Y2 "94"      Y3 "1994"
// An element without a code is written in full (W2, M4, D1, Y3).
// "DW2M4D1Y3O(%W, %M %D, %Y)" gives "Monday, January 3, 1994".
// Names are English.
#pragma once

#include <string>
#include <string_view>

#include "dbhost/value.h"

namespace dbhost::format {

// True when `spec` has the form of a date specification (begins "D" and
// holds "O(").
bool isDateSpec(std::string_view spec);

// Returns `date` as text by `spec`. Throws dbhost::Error naming `spec` when
// it is malformed.
std::string formatDate(std::string_view spec, Date date);

// Throws dbhost::Error naming `spec` when it is not a valid date
// specification; used to check a specification before any value is at hand.
void checkDateSpec(std::string_view spec);

}  // namespace dbhost::format

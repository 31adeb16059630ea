// The inputs of a presort, checked before it writes anything: the settings
// direct_min and zip3_min, NAMES.DB with the five address fields and none
// of the fields the presort adds, and RATE.DB's two rates.
#pragma once

#include <string>

#include "dbhost/host.h"

namespace mailing {

// The inputs, checked: nothing is written before they all pass.
struct Inputs {
  std::string workdir;
  dbhost::Schema names;  // the fields of NAMES.DB
  int directMin = 0, zip3Min = 0;
  std::string firstClassPresort, normalRate;  // per piece, "W.3,ET"
};

// Reads the inputs through WORK defined for this run alone (WORK is kept
// for later commands only once they pass) and checks them. Throws the error
// that tells the user what to fix; writes nothing.
Inputs checkInputs(dbhost::Host& host);

}  // namespace mailing

// dbhost::Error is the one exception that host operations throw.
//
// A host operation does all of its effect or none: when it throws, nothing it
// was asked to change has changed. The message names the operation and the
// table or field (and, for a query text, the line and column), so that it can
// be shown to the user as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace dbhost {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace dbhost

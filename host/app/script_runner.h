// Loads a script plug-in and runs its entry.
#pragma once

#include <filesystem>

#include "dbhost/host.h"

namespace dbhost::app {

// Loads the shared library `file`, finds its entry `run` and calls it with
// an Event on `host`. A dbhost::Error thrown by a host operation stops the
// script and reaches the caller. Throws dbhost::Error when the library
// cannot be loaded or has no entry.
void runScript(const std::filesystem::path& file, Host& host);

}  // namespace dbhost::app

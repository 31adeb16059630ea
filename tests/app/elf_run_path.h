// The run paths (DT_RUNPATH and DT_RPATH) an ELF file asks the loader to
// search, read from its dynamic section.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dbhost::app_tests {

// Each run path entry of `file`, in order (an empty string for an empty
// entry); nothing when the file is not a 64-bit ELF file.
std::optional<std::vector<std::string>> elfRunPaths(const std::filesystem::path& file);

}  // namespace dbhost::app_tests

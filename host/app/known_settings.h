// The settings the host and its objects read: `dbhost run --set KEY=VALUE`,
// `dbhost print --set KEY=VALUE`, or the private directory's settings.toml.
//
// A setting that nothing reads is an error, never ignored: a misspelt key
// would otherwise leave the default in force without a word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbhost::app {

struct KnownSetting {
  const char* key;
  const char* help;  // one line: what it is and its default
};

// Every setting, in the order help lists them.
const std::vector<KnownSetting>& knownSettings();

// The settings as help lines ("  workdir  the working directory ...").
std::string knownSettingsHelp();

// REQUIRES nothing. Throws dbhost::Error when `key` is not a known setting,
// naming `where` it was given ("--set", "settings file X") and listing the
// known settings; when `value` holds a NUL character (a path or number
// cannot hold one: it would be cut there).
void checkSetting(std::string_view key, std::string_view value, std::string_view where);

}  // namespace dbhost::app

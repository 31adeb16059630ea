// The settings the host and its objects read: `dbhost run --set KEY=VALUE`,
// `dbhost print --set KEY=VALUE`, or the private directory's settings.toml.
//
// This table is the one home of each setting: its key, its default, what it
// is, and the commands that read it. A setting that nothing reads is an
// error, never ignored: a misspelt key would otherwise leave the default in
// force without a word, and a key given to a command that does not read it
// (`run MAILPREP --set label_start=7`) would do nothing. The settings file
// serves every command, so a key there is checked only for being known.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbhost::app {

struct KnownSetting {
  const char* key;
  const char* defaultText;  // the default, as help shows it ("10", "Avery 5160")
  const char* help;         // one line: what it is
  // The commands that read it, each "COMMAND" (every object that command
  // runs or prints), "COMMAND OBJECT" (that object: "run MAILPREP") or
  // "print label reports" (every label report, MAILLABL among them).
  std::vector<const char*> readers;
};

// Every setting, in the order help lists them.
const std::vector<KnownSetting>& knownSettings();

// The setting `key`, or nullptr when nothing reads it.
const KnownSetting* findSetting(std::string_view key);

// What a command is about to do: "run" or "print" the object `object`
// (MAILPREP, MAILLABL), which is a label report or not.
struct SettingReader {
  std::string command;
  std::string object;
  bool labelReport = false;
  std::string name() const { return command + " " + object; }  // "run MAILPREP"
};

// True when `reader` reads `setting`.
bool reads(const KnownSetting& setting, const SettingReader& reader);

// The readers of `setting` as a text: "run MAILPREP", "print of a label
// report (MAILLABL)", "every run", joined with "and".
std::string readersText(const KnownSetting& setting);

// The settings `command` reads for some object, as help lines:
// "  direct_min      the fewest pieces ... (default 10; read by run MAILPREP)".
std::string knownSettingsHelp(std::string_view command);

// REQUIRES nothing. Throws dbhost::Error when `key` is not a known setting,
// naming `where` it was given ("--set X=Y", "settings file X") and listing
// the known settings; when `value` holds a NUL character
// (a path or number cannot hold one: it would be cut there).
void checkSetting(std::string_view key, std::string_view value, std::string_view where);

// As checkSetting, and throws when `reader` does not read `key`, saying
// which commands do.
void checkSettingFor(std::string_view key, std::string_view value, std::string_view where,
                     const SettingReader& reader);

// The edit distance of `a` and `b` (insertions, deletions, substitutions and
// swaps of neighbours), case ignored: how close a mistyped word is.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace dbhost::app

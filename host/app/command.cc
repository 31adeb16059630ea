#include "app/command.h"

#include "app/known_settings.h"
#include "dbhost/error.h"

namespace dbhost::app {

std::unique_ptr<Command> makeRunCommand();
std::unique_ptr<Command> makeImportCommand();
std::unique_ptr<Command> makeExportCommand();
std::unique_ptr<Command> makeInfoCommand();
std::unique_ptr<Command> makeQueryCommand();
std::unique_ptr<Command> makePrintCommand();
std::unique_ptr<Command> makeViewCommand();
std::unique_ptr<Command> makeAliasCommand();

const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = {
      {"run", "Run a script (MAILPREP, MAILWIPE, ...) found on the object path", makeRunCommand},
      {"print", "Print a report (MAILSUMM) as PDF, PNG pages or text", makePrintCommand},
      {"import", "Import a CSV file (header row of field names) into a table", makeImportCommand},
      {"export", "Write a table as CSV, records in their stored order", makeExportCommand},
      {"info", "Show a table's fields, types and record count", makeInfoCommand},
      {"query", "Run a query-by-example text from a file or standard input", makeQueryCommand},
      {"view", "Show tables in windows (one line each without a terminal)", makeViewCommand},
      {"alias", "Define an alias for a directory of tables, kept for later commands; list the aliases",
       makeAliasCommand},
  };
  return table;
}

Session& CommandContext::session(std::map<std::string, std::string> settings) {
  if (!session_) {
    SessionOptions options;
    options.privDir = defaultPrivDir(options_.privDir);
    options.settings = std::move(settings);
    session_ = std::make_unique<Session>(std::move(options));
  }
  return *session_;
}

ObjectPath CommandContext::objectPath() const {
  std::vector<std::filesystem::path> folders(options_.objects.begin(), options_.objects.end());
  return ObjectPath(std::move(folders), options_.program);
}

std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* what) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw Error(std::string(what) + " \"" + text + "\" is not of the form KEY=VALUE");
  }
  return {text.substr(0, eq), text.substr(eq + 1)};
}

std::map<std::string, std::string> parseSettings(const std::vector<std::string>& texts) {
  std::map<std::string, std::string> settings;
  for (const auto& text : texts) {
    auto [key, value] = splitAssignment(text, "--set");
    checkSetting(key, value, "--set " + text);
    settings[key] = value;
  }
  return settings;
}

void declareSettings(CLI::App& sub, std::vector<std::string>& texts) {
  sub.add_option("--set", texts, "A setting for this command, KEY=VALUE (repeatable; see Settings below)")
      ->allow_extra_args(false);
  sub.footer("Settings (--set KEY=VALUE, else the private directory's settings.toml):\n" + knownSettingsHelp());
}

}  // namespace dbhost::app

#include "app/command.h"

#include "app/known_settings.h"
#include "dbhost/error.h"
#include "store/alias_registry.h"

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
      {"run", "Run a script ({objects}) found on the object path", makeRunCommand, ".so"},
      {"print", "Print a report ({objects}) as PDF, PNG pages or text", makePrintCommand, ".toml"},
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

std::string commandHelp(const CommandEntry& entry, const ObjectPath& path) {
  std::string help = entry.help;
  const auto at = help.find("{objects}");
  if (at == std::string::npos) return help;
  std::string names;
  if (entry.objects != nullptr)
    for (const auto& name : path.names(entry.objects)) names += (names.empty() ? "" : ", ") + name;
  if (names.empty()) {
    // "Run a script found on ...": none there, nothing to list.
    const std::string placeholder = " ({objects})";
    if (at >= 2 && help.compare(at - 2, placeholder.size(), placeholder) == 0) return help.erase(at - 2, placeholder.size());
    return help.erase(at, std::string("{objects}").size());
  }
  return help.replace(at, std::string("{objects}").size(), names);
}

std::string closestCommand(std::string_view word) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const auto& entry : commandTable()) {
    const std::string_view name = entry.name;
    const std::size_t distance = editDistance(word, name);
    if (distance < bestDistance && distance <= std::max<std::size_t>(1, word.size() / 2)) {
      best = name;
      bestDistance = distance;
    }
  }
  if (!best.empty()) return best;
  if (word.size() >= 2) {
    for (const auto& entry : commandTable())
      if (editDistance(word, std::string_view(entry.name).substr(0, word.size())) == 0) return entry.name;
  }
  return "";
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

std::map<std::string, std::string> parseSettings(const std::vector<std::string>& texts, const SettingReader& reader) {
  std::map<std::string, std::string> settings;
  for (const auto& text : texts) {
    auto [key, value] = splitAssignment(text, "--set");
    checkSettingFor(key, value, reader.name() + ": --set " + text, reader);
    settings[key] = value;
  }
  return settings;
}

void declareSettings(CLI::App& sub, std::vector<std::string>& texts, const char* command) {
  sub.add_option("--set", texts, "A setting for this command, KEY=VALUE (repeatable; see Settings below)")
      ->allow_extra_args(false);
  sub.footer(std::string("Settings (--set KEY=VALUE, else KEY = \"VALUE\" in the private directory's settings.toml):\n") +
             knownSettingsHelp(command));
}

std::string objectPathHelp(const ObjectPath& path, ProgramKind kind) {
  const char* which = kind == ProgramKind::BuildTree ? "this build's objects folder" : "the install's objects folder";
  return std::string("Scripts and reports are found on the object path: the --objects folders in the order given, then ") +
         which + ", " + path.folders().back().string() + ". No other folder is searched.";
}

void defineWorkForCommand(Session& session, const std::string& operation) {
  if (!session.hasSetting("workdir")) return;
  const std::string dir = session.setting("workdir", "");
  const std::string where = operation + ": " + session.settingSource("workdir");
  if (dir.empty()) throw Error(where + ": the setting is empty; name the mailing's folder");
  // A server's address is checked as an alias's is, and never repeated:
  // it might hold a password, which is refused.
  if (store::storeKindOf(dir) == store::StoreKind::Server) {
    try {
      session.aliases().addForCommand("WORK", "Standard", dir);
    } catch (const Error& e) {
      throw Error(operation + ": the setting workdir: " + e.what());
    }
    return;
  }
  if (const std::string problem = store::folderProblem(dir); !problem.empty()) {
    if (problem == "does not exist") throw Error(where + ": there is no such directory");
    throw Error(where + ": " + dir + " " + problem + "; name the mailing's folder");
  }
  session.aliases().addForCommand("WORK", "Standard", dir);
}

}  // namespace dbhost::app

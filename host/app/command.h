// The dbhost command line as a table of commands: each row has a name, a
// line of help and a maker of the command, which declares its own arguments
// and runs. The library below never sees argv.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/known_settings.h"
#include "app/object_path.h"
#include "app/session.h"

namespace dbhost::app {

struct GlobalOptions {
  std::string privDir;               // --priv DIR
  std::vector<std::string> objects;  // --objects DIR, repeatable
  ProgramKind program = ProgramKind::Installed;  // which default objects folder is searched
};

// What a command runs with: the global options, the streams, and a session
// made on demand.
class CommandContext {
 public:
  CommandContext(const GlobalOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err) {}

  // The session, made on first use. `settings` apply only to the first call.
  Session& session(std::map<std::string, std::string> settings = {});
  bool hasSession() const { return session_ != nullptr; }
  ObjectPath objectPath() const;
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

 private:
  const GlobalOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<Session> session_;
};

class Command {
 public:
  virtual ~Command() = default;
  // Declares the command's arguments and options on its subcommand.
  virtual void declare(CLI::App& sub) = 0;
  // Runs the command; returns the exit status. Throws dbhost::Error.
  virtual int execute(CommandContext& context) = 0;
  // Before help is shown: says in the help of `sub` which objects the
  // command can take from `path` (the reports that are there).
  virtual void describeObjects(CLI::App& /*sub*/, const ObjectPath& /*path*/) {}
};

struct CommandEntry {
  const char* name;
  const char* help;  // "{objects}" stands for the objects it takes that are on the object path
  std::unique_ptr<Command> (*make)();
  const char* objects = nullptr;  // the extension of the objects it finds (".so", ".toml"); none
};

// `entry`'s help with the objects it takes that are on `path`.
std::string commandHelp(const CommandEntry& entry, const ObjectPath& path);

// The command closest to `word`, a word that names none: one a short edit
// away or that begins with it; empty when none is close.
std::string closestCommand(std::string_view word);

// Every command of the program, in the order --help lists them.
const std::vector<CommandEntry>& commandTable();

// Parses "KEY=VALUE"; throws dbhost::Error naming `what` otherwise.
std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* what);

// The --set KEY=VALUE options of a command as a map, a later KEY winning.
// Throws dbhost::Error for a text not of that form, a setting that nothing
// reads (naming the known ones) or one that `reader` does not read (naming
// the commands that do).
std::map<std::string, std::string> parseSettings(const std::vector<std::string>& texts, const SettingReader& reader);

// Declares the --set option on `sub`, with the settings that `command`
// reads, their defaults and readers, in its help.
void declareSettings(CLI::App& sub, std::vector<std::string>& texts, const char* command);

// The object path paragraph of help, for the commands that find objects.
std::string objectPathHelp(const ObjectPath& path, ProgramKind kind);

// The setting workdir of `session` (--set or the settings file), when it was
// given, as alias WORK for this command only: the aliases kept for later
// commands are left as they are. Throws dbhost::Error naming `operation`
// ("print MAILSUMM"), where the setting was given and what the folder is
// when it is not a folder ("is a file, not a folder").
void defineWorkForCommand(Session& session, const std::string& operation);

}  // namespace dbhost::app

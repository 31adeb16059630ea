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
};

struct CommandEntry {
  const char* name;
  const char* help;
  std::unique_ptr<Command> (*make)();
};

// Every command of the program, in the order --help lists them.
const std::vector<CommandEntry>& commandTable();

// Parses "KEY=VALUE"; throws dbhost::Error naming `what` otherwise.
std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* what);

// The --set KEY=VALUE options of a command as a map, a later KEY winning.
// Throws dbhost::Error for a text not of that form or a setting that
// nothing reads (naming the known ones).
std::map<std::string, std::string> parseSettings(const std::vector<std::string>& texts);

// Declares the --set option on `sub`, with the known settings in its help.
void declareSettings(CLI::App& sub, std::vector<std::string>& texts);

}  // namespace dbhost::app

// dbhost: the command-line program of the host.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/command.h"
#include "dbhost/error.h"
#include "store/sqlite_db.h"

int main(int argc, char** argv) {
  using namespace dbhost::app;
  dbhost::store::configureSqlite();

  CLI::App program{"dbhost: a database host for the terminal. Tables live in directories known by aliases;\n"
                   "scripts and reports are objects found on the object path.",
                   "dbhost"};
  program.set_version_flag("--version", std::string("dbhost ") + DBHOST_VERSION);
  program.require_subcommand(1);
  program.fallthrough();
  GlobalOptions options;
#ifdef DBHOST_BUILD_TREE_PROGRAM
  options.program = ProgramKind::BuildTree;
  const char* kind = "this build's objects folder";
#else
  options.program = ProgramKind::Installed;
  const char* kind = "the install's objects folder";
#endif
  program.add_option("--priv", options.privDir,
                     "The host's private directory (default: $DBHOST_PRIV, else $XDG_STATE_HOME/dbhost)");
  program.add_option("--objects", options.objects, "A folder of scripts and reports, searched first (repeatable)")
      ->allow_extra_args(false);
  program.footer(std::string("Scripts and reports are found on the object path: the --objects folders in the order "
                             "given, then ") +
                 kind + ", " + ObjectPath::defaultFolder(options.program).string() + ". No other folder is searched.");

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const auto& entry : commandTable()) {
    CLI::App* sub = program.add_subcommand(entry.name, entry.help);
    auto command = entry.make();
    command->declare(*sub);
    commands.emplace_back(sub, std::move(command));
  }

  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return program.exit(e);
  }

  CommandContext context(options, std::cout, std::cerr);
  for (auto& [sub, command] : commands) {
    if (!sub->parsed()) continue;
    try {
      const int status = command->execute(context);
      std::cout.flush();
      return status;
    } catch (const dbhost::Error& e) {
      std::string during;
      if (context.hasSession()) {
        auto& status = context.session().statusLine();
        status.finish();
        if (!status.last().empty()) during = " (during \"" + status.last() + "\")";
      }
      std::cout.flush();
      std::cerr << "dbhost: error: " << e.what() << during << "\n";
      return 1;
    } catch (const std::filesystem::filesystem_error& e) {
      // Said as what could not be done with which file, not as the call.
      std::cerr << "dbhost: error: cannot use " << e.path1().string() << ": " << e.code().message() << "\n";
      return 1;
    } catch (const std::exception& e) {
      std::cerr << "dbhost: error: unexpected failure: " << e.what() << "\n";
      return 1;
    }
  }
  return 2;
}

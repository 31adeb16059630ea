// dbhost: the command-line program of the host.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/command.h"
#include "common/ascii.h"
#include "dbhost/error.h"
#include "store/sqlite_db.h"

namespace {

using namespace dbhost::app;

// Exit status of a command line that is not one: a mistyped command, a
// missing argument, an unknown option.
constexpr int kUsageError = 2;

// The first word of argv that is not a global option: the command the user
// meant, or nullptr when there is none (--help, --version, nothing).
const char* commandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) return i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg[0] != '-' || arg[1] == '\0') return arg;
    // The global options that take a value as the next word.
    if (std::strcmp(arg, "--priv") == 0 || std::strcmp(arg, "--objects") == 0) ++i;
  }
  return nullptr;
}

bool isCommand(std::string_view word) {
  for (const auto& entry : commandTable())
    if (word == entry.name) return true;
  return false;
}

// "there is no command "rum": did you mean run? ..." for a word that names
// no command.
std::string noSuchCommand(std::string_view word, const ObjectPath& path) {
  std::string names;
  for (const auto& entry : commandTable()) names += (names.empty() ? "" : ", ") + std::string(entry.name);
  std::string closest = word == "help" ? "dbhost --help" : closestCommand(word);
  // An object named without its command: "dbhost MAILPREP".
  const std::string upper = dbhost::common::upperAscii(word);
  for (const auto& entry : commandTable()) {
    if (!closest.empty() || entry.objects == nullptr) continue;
    for (const auto& object : path.names(entry.objects))
      if (object == upper) closest = "dbhost " + std::string(entry.name) + " " + object;
  }
  return "there is no command \"" + std::string(word) + "\"" +
         (closest.empty() ? "." : ": did you mean " + closest + "?") + " The commands are " + names +
         "; dbhost --help tells what each does";
}

}  // namespace

int main(int argc, char** argv) {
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
#else
  options.program = ProgramKind::Installed;
#endif
  program.add_option("--priv", options.privDir,
                     "The host's private directory (default: $DBHOST_PRIV, else $XDG_STATE_HOME/dbhost)");
  program.add_option("--objects", options.objects, "A folder of scripts and reports, searched first (repeatable)")
      ->allow_extra_args(false);

  struct Entry {
    const CommandEntry* row;
    CLI::App* sub;
    std::unique_ptr<Command> command;
  };
  std::vector<Entry> commands;
  for (const auto& row : commandTable()) {
    CLI::App* sub = program.add_subcommand(row.name, row.help);
    auto command = row.make();
    command->declare(*sub);
    commands.push_back({&row, sub, std::move(command)});
  }

  if (const char* word = commandWord(argc, argv); word != nullptr && !isCommand(word)) {
    // The object path as far as it can be told before parsing: the default
    // folder (the --objects folders are not parsed yet).
    const ObjectPath path({}, options.program);
    std::cerr << "dbhost: error: " << noSuchCommand(word, path) << "\n";
    return kUsageError;
  }

  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const bool help = dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr ||
                      dynamic_cast<const CLI::CallForAllHelp*>(&e) != nullptr;
    if (help) {
      // The objects really on the object path (--objects included, parsed
      // by now), and where that path looks, for the commands that find
      // them only: the others' help has no object-path paragraph.
      const CommandContext context(options, std::cout, std::cerr);
      const ObjectPath path = context.objectPath();
      const std::string where = objectPathHelp(path, options.program);
      program.footer(where);
      for (auto& entry : commands) {
        entry.sub->description(commandHelp(*entry.row, path));
        if (entry.row->objects == nullptr) continue;
        const std::string footer = entry.sub->get_footer();
        entry.sub->footer(footer.empty() ? where : footer + "\n" + where);
        entry.command->describeObjects(*entry.sub, path);
      }
    }
    if (!help && dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && program.get_subcommands().empty()) {
      std::string names;
      for (const auto& row : commandTable()) names += (names.empty() ? "" : ", ") + std::string(row.name);
      std::cerr << "dbhost: error: give a command: " << names << "; dbhost --help tells what each does\n";
      return kUsageError;
    }
    const int status = program.exit(e);
    return status == 0 ? 0 : kUsageError;
  }

  CommandContext context(options, std::cout, std::cerr);
  for (auto& [row, sub, command] : commands) {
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
  return kUsageError;
}

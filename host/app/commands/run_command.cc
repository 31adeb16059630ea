// dbhost run NAME: runs a script, then shows the windows it opened and its
// closing line.
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/command.h"
#include "app/script_runner.h"
#include "common/ascii.h"
#include "ui/table_windows.h"

namespace dbhost::app {

namespace {

std::string objectList(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

class RunCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("NAME", name_, "The script's object name (MAILPREP, MAILWIPE)")->required();
    declareSettings(sub, settings_, "run");
    sub.add_flag("--no-windows", noWindows_, "List the windows the script opens instead of showing them");
  }

  void describeObjects(CLI::App& sub, const ObjectPath& path) override {
    const std::string names = objectList(path.names(".so"));
    sub.get_option("NAME")->description("The script's object name" +
                                        (names.empty() ? std::string(" (none on the object path)") : ": " + names));
  }

  int execute(CommandContext& context) override {
    const auto file = context.objectPath().find(name_, ".so", "script");
    const std::string object = common::upperAscii(name_);
    const SettingReader reader{"run", object};
    std::map<std::string, std::string> settings = parseSettings(settings_, reader);
    Session& session = context.session(std::move(settings));
    // The script's WORK is the folder of the setting workdir, when one is
    // given (MAILPREP keeps it for later commands; MAILWIPE cleans it).
    defineWorkForCommand(session, reader.name());
    runScript(file, session);
    session.syncRemovals();
    session.statusLine().finish();
    // The run is over: other commands may read its tables while the windows are up.
    session.catalog().releaseLocks();
    ui::WindowOptions options;
    options.interactive = !noWindows_ && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    options.statusText = session.statusLine().last();
    options.closingLine = session.closingLine();
    ui::showTableWindows(session.catalog(), session.windows(), options, context.out());
    return 0;
  }

 private:
  std::string name_;
  std::vector<std::string> settings_;
  bool noWindows_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRunCommand() { return std::make_unique<RunCommand>(); }

}  // namespace dbhost::app

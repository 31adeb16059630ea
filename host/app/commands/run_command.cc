// dbhost run NAME: runs a script, then shows the windows it opened and its
// closing line.
#include <unistd.h>

#include "app/command.h"
#include "app/script_runner.h"
#include "ui/table_windows.h"

namespace dbhost::app {

namespace {

class RunCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("NAME", name_, "The script's object name (MAILPREP, MAILWIPE)")->required();
    declareSettings(sub, settings_);
    sub.add_flag("--no-windows", noWindows_, "List the windows the script opens instead of showing them");
  }

  int execute(CommandContext& context) override {
    std::map<std::string, std::string> settings = parseSettings(settings_);
    const auto file = context.objectPath().find(name_, ".so", "script");
    Session& session = context.session(std::move(settings));
    runScript(file, session);
    session.syncRemovals();
    session.statusLine().finish();
    // The run is over: other commands may read its tables while the windows are up.
    session.catalog().locks().releaseAll();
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

// dbhost view TABLE...: table windows on tables directly.
#include <unistd.h>

#include "app/command.h"
#include "ui/table_windows.h"

namespace dbhost::app {

namespace {

class ViewCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("TABLE", tables_, "The tables: :ALIAS:NAME or file paths")->required();
    sub.add_flag("--no-windows", noWindows_, "List the tables instead of showing windows");
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    std::vector<ui::WindowRequest> windows;
    for (const auto& table : tables_) windows.push_back({table, /*allowPath=*/true});
    ui::WindowOptions options;
    options.interactive = !noWindows_ && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    ui::showTableWindows(session.catalog(), windows, options, context.out());
    return 0;
  }

 private:
  std::vector<std::string> tables_;
  bool noWindows_ = false;
};

}  // namespace

std::unique_ptr<Command> makeViewCommand() { return std::make_unique<ViewCommand>(); }

}  // namespace dbhost::app

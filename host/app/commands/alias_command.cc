// dbhost alias NAME DIR: defines an alias for the session.
#include "app/command.h"

namespace dbhost::app {

namespace {

class AliasCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("NAME", name_, "The alias (WORK)")->required();
    sub.add_option("DIR", dir_, "The directory of tables; it must exist")->required();
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    session.addAlias(name_, "Standard", dir_);
    context.out() << "Alias " << name_ << " is " << session.aliases().find(name_)->string() << "\n";
    return 0;
  }

 private:
  std::string name_;
  std::string dir_;
};

}  // namespace

std::unique_ptr<Command> makeAliasCommand() { return std::make_unique<AliasCommand>(); }

}  // namespace dbhost::app

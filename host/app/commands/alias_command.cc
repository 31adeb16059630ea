// dbhost alias [NAME DIR]: defines an alias for the session, or lists them.
#include <algorithm>

#include "app/command.h"
#include "dbhost/error.h"

namespace dbhost::app {

namespace {

class AliasCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("NAME", name_, "The alias (WORK); without NAME and DIR the aliases are listed");
    sub.add_option("DIR", dir_, "The directory of tables; it must exist");
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    if (name_.empty()) return list(session, context.out());
    if (dir_.empty()) throw Error("alias " + name_ + ": give the directory too: dbhost alias " + name_ + " DIR");
    session.addAlias(name_, "Standard", dir_);
    context.out() << "Alias " << name_ << " is " << session.aliases().find(name_)->string() << "\n";
    return 0;
  }

 private:
  // One line per alias: name, type and directory, in columns.
  static int list(Session& session, std::ostream& out) {
    const auto aliases = session.aliases().list();
    std::size_t width = 4;
    for (const auto& alias : aliases) width = std::max(width, alias.name.size());
    for (const auto& alias : aliases) {
      std::string name = alias.name;
      name.resize(width, ' ');
      out << name << "  " << alias.type << "  " << alias.path << "\n";
    }
    return 0;
  }

  std::string name_;
  std::string dir_;
};

}  // namespace

std::unique_ptr<Command> makeAliasCommand() { return std::make_unique<AliasCommand>(); }

}  // namespace dbhost::app

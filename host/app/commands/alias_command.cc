// dbhost alias [NAME DIR]: defines an alias for the session, or lists them.
#include <algorithm>

#include "app/command.h"
#include "dbhost/error.h"
#include "store/alias_registry.h"
#include "store/server/server_uri.h"
#include "store/table_name.h"

namespace dbhost::app {

namespace {

class AliasCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    nameOption_ = sub.add_option("NAME", name_,
                                 "The alias (WORK): 1 to 32 letters, digits or '_'; without NAME and DIR the "
                                 "aliases are listed");
    dirOption_ = sub.add_option("DIR", dir_,
                                "The directory of tables, which must exist; or a schema on a PostgreSQL server, "
                                "'postgresql://USER@HOST/DB?schema=SCHEMA' (a socket folder as host=/path, a port as "
                                "port=; &role=ROLE to act as a team's role; the schema is made at the first write; "
                                "a password never goes here: libpq reads ~/.pgpass or PGPASSWORD)");
  }

  int execute(CommandContext& context) override {
    // A NAME given, even an empty one, is a definition: only `dbhost alias`
    // alone lists.
    if (nameOption_->count() == 0) return list(context.session(), context.out());
    try {
      store::validateAliasName(name_);
    } catch (const Error& e) {
      throw Error("alias: " + std::string(e.what()) + " (dbhost alias NAME DIR; dbhost alias alone lists them)");
    }
    if (dirOption_->count() == 0)
      throw Error("alias " + name_ + ": give the directory too: dbhost alias " + name_ + " DIR");
    Session& session = context.session();
    session.addAlias(name_, "Standard", dir_);
    context.out() << "Alias " << name_ << " is " << session.aliases().find(name_)->string() << "\n";
    return 0;
  }

 private:
  // The path of `alias` as listed: a server's address only when it reads as
  // one, for one that does not (put in the file by hand) may hold a password.
  static std::string shownPath(const store::AliasRegistry::Entry& alias) {
    if (store::storeKindOf(alias.path) == store::StoreKind::Folder) return alias.path;
    try {
      store::server::ServerUri::parse(alias.path);
      return alias.path;
    } catch (const Error&) {
      return "(a server address that cannot be read, not shown: define the alias again)";
    }
  }

  // One line per alias: name, type and directory, in columns.
  static int list(Session& session, std::ostream& out) {
    const auto aliases = session.aliases().list();
    std::size_t width = 4;
    for (const auto& alias : aliases) width = std::max(width, alias.name.size());
    for (const auto& alias : aliases) {
      std::string name = alias.name;
      name.resize(width, ' ');
      out << name << "  " << alias.type << "  " << shownPath(alias) << "\n";
    }
    return 0;
  }

  std::string name_;
  std::string dir_;
  CLI::Option* nameOption_ = nullptr;
  CLI::Option* dirOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> makeAliasCommand() { return std::make_unique<AliasCommand>(); }

}  // namespace dbhost::app

// dbhost info TABLE: fields, types and record count.
#include <iomanip>

#include "app/command.h"

namespace dbhost::app {

namespace {

class InfoCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("TABLE", table_, "The table: :ALIAS:NAME or a file path")->required();
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    const store::TableLocation table = session.catalog().resolve(table_, "WORK", /*allowPath=*/true);
    auto cursor = session.catalog().openCursor(table);
    auto& out = context.out();
    out << "Table:   " << table.store().placeOf(table.name()) << "\n";
    out << "Records: " << cursor->recordCount() << "\n";
    out << "Fields:\n";
    int position = 1;
    for (const auto& field : cursor->schema()) {
      out << "  " << std::setw(3) << position++ << "  " << std::left << std::setw(24) << field.name << std::right
          << " " << field.type.notation() << "\n";
    }
    return 0;
  }

 private:
  std::string table_;
};

}  // namespace

std::unique_ptr<Command> makeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace dbhost::app

// dbhost export TABLE [FILE|-]: a table as CSV.
#include <fstream>

#include "app/command.h"
#include "dbhost/error.h"
#include "io/table_io.h"

namespace dbhost::app {

namespace {

class ExportCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("TABLE", table_, "The table: :ALIAS:NAME or a file path")->required();
    sub.add_option("FILE", output_, "The CSV file to write, or - for standard output (the default)");
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    const auto file = session.catalog().resolve(table_, "WORK", /*allowPath=*/true);
    if (output_ == "-") {
      io::exportCsv(session.catalog(), file, context.out());
      return 0;
    }
    // Written beside the target and renamed in, so a failed export leaves no half file.
    const std::filesystem::path target(output_);
    auto temp = target;
    temp += ".partial";
    long long records = 0;
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw Error("export: cannot write " + temp.string());
      try {
        records = io::exportCsv(session.catalog(), file, out);
        out.flush();
        if (!out) throw Error("export: cannot write " + target.string() + " (disk full?)");
      } catch (...) {
        out.close();
        std::filesystem::remove(temp);
        throw;
      }
    }
    std::filesystem::rename(temp, target);
    context.out() << "Exported " << records << " records to " << target.string() << "\n";
    return 0;
  }

 private:
  std::string table_;
  std::string output_ = "-";
};

}  // namespace

std::unique_ptr<Command> makeExportCommand() { return std::make_unique<ExportCommand>(); }

}  // namespace dbhost::app

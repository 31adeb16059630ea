// dbhost export TABLE [FILE|-]: a table as CSV.
#include "app/command.h"
#include "dbhost/error.h"
#include "io/output_file.h"
#include "io/table_io.h"

namespace dbhost::app {

namespace {

class ExportCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("TABLE", table_, "The table: :ALIAS:NAME or a file path")->required();
    sub.add_option("FILE", output_,
                   "The CSV file to write (UTF-8, comma-separated, records in the table's order), or - for "
                   "standard output (the default). A file is written whole or not at all; a device or pipe "
                   "is written directly; a table file is never overwritten");
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    const auto file = session.catalog().resolve(table_, "WORK", /*allowPath=*/true);
    if (output_ == "-" || output_ == "/dev/stdout") {
      io::exportCsv(session.catalog(), file, context.out());
      return 0;
    }
    const std::filesystem::path target(output_);
    long long records = 0;
    io::OutputFile out(target);
    try {
      records = io::exportCsv(session.catalog(), file, out.stream());
    } catch (const Error&) {
      out.throwIfFailed();  // the write's own reason (a full disk) rather than the stream's
      throw;
    }
    out.commit();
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

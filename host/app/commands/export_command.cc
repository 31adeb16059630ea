// dbhost export TABLE [FILE|-]: a table as CSV.
#include <filesystem>

#include "app/command.h"
#include "dbhost/error.h"
#include "file/output_stream.h"
#include "file/temporary_files.h"
#include "file/user_output.h"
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
    if (output_ == "-" || output_ == "/dev/stdout") {
      io::exportCsv(session.catalog(), file, context.out());
      return 0;
    }
    // A file is written beside its place and put there only when complete;
    // a table is never replaced by the CSV.
    const std::filesystem::path target(output_);
    const auto named = [&](const Error& e) { return Error("export " + table_ + ": " + e.what()); };
    std::unique_ptr<file::UserOutput> place;
    try {
      file::removeDeadTemporariesBeside(target);  // what killed exports left there
      place = std::make_unique<file::UserOutput>(file::realFileSystem(), target);
    } catch (const Error& e) {
      throw named(e);
    }
    file::OutputStream out(place->out());
    const long long records = io::exportCsv(session.catalog(), file, out);
    try {
      out.finish();
      place->finish();
    } catch (const Error& e) {
      throw named(e);
    }
    context.out() << "Exported " << records << (records == 1 ? " record to " : " records to ") << target.string() << "\n";
    return 0;
  }

 private:
  std::string table_;
  std::string output_ = "-";
};

}  // namespace

std::unique_ptr<Command> makeExportCommand() { return std::make_unique<ExportCommand>(); }

}  // namespace dbhost::app

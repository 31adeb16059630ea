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

// "3 cells that would be formulas defused with a leading '; --raw writes them as they are"
std::string defusedNote(long long defused) {
  return std::to_string(defused) + (defused == 1 ? " cell that would be a formula" : " cells that would be formulas") +
         " defused with a leading '; --raw writes them as they are";
}

class ExportCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("TABLE", table_, "The table: :ALIAS:NAME or a file path")->required();
    sub.add_option("FILE", output_, "The CSV file to write, or - for standard output (the default)");
    sub.add_flag("--raw", raw_,
                 "Write every text as it is. Without it a text that a spreadsheet would run as a formula "
                 "(one beginning with =, +, -, @, a tab or a CR) is written with a ' ahead of it");
    sub.footer(
        "Only texts of alpha fields (and field names) are defused: numbers, amounts, dates and logical "
        "values are written as they are, so -5 from a number field stays a number. The summary says how "
        "many cells were defused.");
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    const store::TableLocation table = session.catalog().resolve(table_, "WORK", /*allowPath=*/true);
    io::ExportOptions options;
    options.raw = raw_;
    if (output_ == "-" || output_ == "/dev/stdout") {
      const auto result = io::exportCsv(session.catalog(), table, context.out(), options);
      // The CSV is the output: the note goes to the error stream.
      if (result.defused > 0) context.err() << "export: " << defusedNote(result.defused) << "\n";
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
    const auto result = io::exportCsv(session.catalog(), table, out, options);
    const long long records = result.records;
    try {
      out.finish();
      place->finish();
    } catch (const Error& e) {
      throw named(e);
    }
    context.out() << "Exported " << records << (records == 1 ? " record to " : " records to ") << target.string()
                  << (result.defused > 0 ? " (" + defusedNote(result.defused) + ")" : "") << "\n";
    return 0;
  }

 private:
  std::string table_;
  std::string output_ = "-";
  bool raw_ = false;
};

}  // namespace

std::unique_ptr<Command> makeExportCommand() { return std::make_unique<ExportCommand>(); }

}  // namespace dbhost::app

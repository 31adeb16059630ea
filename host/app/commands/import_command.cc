// dbhost import CSV TABLE: a CSV file with a header row becomes a table.
#include "app/command.h"
#include "io/table_io.h"

namespace dbhost::app {

namespace {

class ImportCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("CSV", csv_, "The CSV file: UTF-8, a header row of field names")->required();
    sub.add_option("TABLE", table_, "The table: :ALIAS:NAME or a file path (work/NAMES.DB)")->required();
    sub.add_option("--type", types_, "The type of a field, FIELD=TYPE (A1..A255, N, $, I, D, L); "
                                     "other fields are alpha as wide as their longest value")
        ->allow_extra_args(false);
    sub.add_flag("--replace", replace_, "Replace the table if it exists");
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    io::ImportOptions options;
    options.replace = replace_;
    for (const auto& text : types_) {
      auto [field, type] = splitAssignment(text, "type");
      options.types.emplace_back(field, FieldType::parse(type));
    }
    options.progress = [&session](long long records) {
      session.message("Importing: " + std::to_string(records) + " records");
    };
    const auto file = session.catalog().resolve(table_, "WORK", /*allowPath=*/true);
    const auto result = io::importCsv(session.catalog(), csv_, file, options);
    session.statusLine().finish();
    context.out() << "Imported " << result.records << " records into " << file.string() << "\n";
    return 0;
  }

 private:
  std::string csv_;
  std::string table_;
  std::vector<std::string> types_;
  bool replace_ = false;
};

}  // namespace

std::unique_ptr<Command> makeImportCommand() { return std::make_unique<ImportCommand>(); }

}  // namespace dbhost::app

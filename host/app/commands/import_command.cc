// dbhost import CSV TABLE: a CSV file with a header row becomes a table.
#include "app/command.h"
#include "dbhost/error.h"
#include "io/csv_delimiter.h"
#include "io/table_io.h"

namespace dbhost::app {

namespace {

// "1, 2 and 7"
std::string numberList(const std::vector<size_t>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

// "(UTF-16LE by its byte order mark, semicolon-separated, column 7 has no
// name: "Column 7", 2 empty rows skipped, 3 ZIP codes in Zip changed)", or
// nothing when there is nothing to tell.
std::string summaryNotes(const io::ImportResult& result, const io::ImportOptions& options) {
  std::vector<std::string> notes;
  if (result.encodingFromMark && !result.encodingNamed.empty()) {
    notes.push_back(result.encoding + " by its byte order mark, not " + result.encodingNamed);
  } else if (result.encodingFromMark && result.encoding != "UTF-8") {
    notes.push_back(result.encoding + " by its byte order mark");
  }
  if (result.delimiter != ',') notes.push_back(io::delimiterName(result.delimiter) + "-separated");
  for (const auto& named : result.namedColumns) notes.push_back(named);
  if (!result.droppedColumns.empty()) {
    notes.push_back(std::string(result.droppedColumns.size() == 1 ? "column " : "columns ") +
                    numberList(result.droppedColumns) + ", with no name and no values, dropped");
  }
  if (result.emptyRows > 0) {
    notes.push_back(std::to_string(result.emptyRows) + (result.emptyRows == 1 ? " empty row" : " empty rows") +
                    " skipped");
  }
  if (!options.zipField.empty()) {
    notes.push_back(std::to_string(result.zipsChanged) + (result.zipsChanged == 1 ? " ZIP code" : " ZIP codes") +
                    " in " + options.zipField + " changed");
  }
  if (notes.empty()) return "";
  std::string text = " (";
  for (size_t i = 0; i < notes.size(); ++i) text += (i > 0 ? ", " : "") + notes[i];
  return text + ")";
}

class ImportCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("CSV", csv_,
                   "The CSV file: a header row of field names, then one record a line; fields separated by "
                   "commas, semicolons or tabs (found from the header), quoted with \" when they hold one")
        ->required()
        ->type_name("FILE");
    sub.add_option("TABLE", table_, "The table: :ALIAS:NAME or a file path (work/NAMES.DB)")->required();
    sub.add_option("--type", types_,
                   "The type of a field, FIELD=TYPE (A1..A255, N, $, I, D, L); repeatable. Other fields are "
                   "alpha as wide as their longest value; a value longer than its alpha field is an error, "
                   "never cut")
        ->type_name("FIELD=TYPE")
        ->allow_extra_args(false);
    sub.add_option("--map", names_,
                   "Name a column of the header for the table, \"COLUMN=FIELD\" (\"ZIP Code=Zip\"); repeatable. "
                   "The header's names are matched in any case, spaces around them ignored. "
                   "\"First Name+Last Name=Name\" makes a field Name of the columns' texts joined with one "
                   "space, blank ones skipped (the columns stay)")
        ->type_name("COLUMN=FIELD")
        ->allow_extra_args(false);
    sub.add_option("--delimiter", delimiter_,
                   "The character between fields: , or ; or tab (or \\t), or any other one; by default the one "
                   "that splits the header line into the most fields")
        ->type_name("C");
    sub.add_option("--encoding", encoding_,
                   "The file's character encoding: utf-8 (the default), windows-1252, macintosh (Mac Roman), "
                   "iso-8859-1, utf-16le, or any name ICU knows. A byte order mark says it without this")
        ->type_name("NAME");
    sub.add_option("--zip", zip_,
                   "Normalize the ZIP codes of FIELD: trim spaces, give 3- and 4-digit ZIPs their leading "
                   "zeros back, write 9-digit ZIPs (with or without a space; 7 or 8 digits that lost their "
                   "zeros) as NNNNN-NNNN; other values are kept as they are. The summary says how many "
                   "changed")
        ->type_name("FIELD");
    sub.add_flag("--replace", replace_, "Replace the table if it exists");
    sub.footer(
        "Rows whose every field is empty are skipped and counted. The summary names the delimiter when it "
        "is not a comma. A byte order mark (UTF-8, UTF-16, UTF-32) tells the encoding. Lines may end in "
        "CRLF, LF or CR. A column of no name is named \"Column N\" (N its place), a repeated name gets a "
        "number (the second \"Address\" is \"Address 2\"), as the summary says, so that --map can rename "
        "them; a column of no name and no values (a comma at the end of every line) is dropped. Numbers are "
        "written with a point before the decimals, without thousands separators or currency signs "
        "(0.290, not 0,290). At most 1000 fields a record and 65536 bytes a field.");
  }

  int execute(CommandContext& context) override {
    Session& session = context.session();
    io::ImportOptions options;
    options.replace = replace_;
    for (const auto& text : types_) {
      auto [field, type] = splitAssignment(text, "--type");
      options.types.emplace_back(field, FieldType::parse(type));
    }
    for (const auto& text : names_) options.names.push_back(splitAssignment(text, "--map"));
    if (!delimiter_.empty()) options.delimiter = io::parseDelimiter(delimiter_);
    options.encoding = encoding_;
    options.zipField = zip_;
    options.progress = [&session](long long records) {
      session.message("Importing: " + std::to_string(records) + (records == 1 ? " record" : " records"));
    };
    const store::TableLocation table = session.catalog().resolve(table_, "WORK", /*allowPath=*/true);
    const auto result = io::importCsv(session.catalog(), csv_, table, options);
    session.statusLine().finish();
    context.out() << "Imported " << result.records << (result.records == 1 ? " record" : " records") << " into "
                  << table.store().placeOf(table.name())
                  << summaryNotes(result, options) << "\n";
    return 0;
  }

 private:
  std::string csv_;
  std::string table_;
  std::vector<std::string> types_;
  std::vector<std::string> names_;
  std::string delimiter_;
  std::string encoding_;
  std::string zip_;
  bool replace_ = false;
};

}  // namespace

std::unique_ptr<Command> makeImportCommand() { return std::make_unique<ImportCommand>(); }

}  // namespace dbhost::app

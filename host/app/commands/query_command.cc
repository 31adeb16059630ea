// dbhost query FILE|-: runs one query-by-example text.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/command.h"
#include "common/counted.h"
#include "dbhost/cursor.h"
#include "dbhost/error.h"
#include "query/query_service.h"

namespace dbhost::app {

namespace {

constexpr int kShownByDefault = 20;
constexpr std::size_t kWidestColumn = 40;  // characters; a longer value is cut with "..."

std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string cell(std::string text) {
  if (characters(text) <= kWidestColumn) return text;
  text = fitAlpha(text, static_cast<int>(kWidestColumn - 3));
  return text + "...";
}

// The first `limit` records of `table` as columns under the field names.
void showRecords(store::Catalog& catalog, const store::TableLocation& table, long long total, int limit,
                 std::ostream& out) {
  std::unique_ptr<Cursor> cursor = catalog.openCursor(table);
  const Schema& schema = cursor->schema();
  std::vector<std::vector<std::string>> rows;
  rows.emplace_back();
  for (const Field& f : schema) rows.back().push_back(f.name);
  for (bool more = cursor->first(); more && static_cast<int>(rows.size()) <= limit; more = cursor->next()) {
    rows.emplace_back();
    for (const Field& f : schema) rows.back().push_back(cell(displayText(cursor->get(f.name))));
  }
  cursor->close();
  std::vector<std::size_t> widths(schema.size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], characters(row[i]));
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - characters(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  const long long shown = static_cast<long long>(rows.size()) - 1;
  if (total > shown) out << "(" << shown << " of " << counted(total, "record") << " shown; --show N shows more)\n";
}

class QueryCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("FILE", file_, "The query text's file, or - for standard input")->required();
    show_ = sub.add_option("--show", shown_, "Print the answer table's first N records")
                ->expected(0, 1)
                ->default_str(std::to_string(kShownByDefault));
  }

  int execute(CommandContext& context) override {
    if (show_->count() > 0 && shown_ < 0) throw Error("query: --show takes a number of records, 0 or more");
    std::ostringstream text;
    if (file_ == "-") {
      text << std::cin.rdbuf();
    } else {
      std::ifstream in(file_, std::ios::binary);
      if (!in) throw Error("query: cannot read " + file_);
      text << in.rdbuf();
    }
    Session& session = context.session();
    const auto result = session.queries().execute(text.str());
    context.out() << "ANSWER: " << result.answerTable << " (" << counted(result.answerRecords, "record") << ")";
    if (result.affectedRecords > 0) {
      context.out() << "; " << counted(result.affectedRecords, "record") << " inserted or changed";
    }
    context.out() << "\n";
    if (show_->count() > 0 && !result.answerScratchSchema.empty()) {
      // The catalog reaches a server's schemas through aliases only.
      context.out() << "The answer is kept on the server in schema " << result.answerScratchSchema
                    << ": define an alias with schema=" << result.answerScratchSchema << " to show it\n";
    } else if (show_->count() > 0) {
      // A folder's answer is the file the query wrote; a server's, the
      // table of its name there.
      store::Catalog& catalog = session.catalog();
      const store::TableLocation answer = result.answerFile.empty()
                                              ? catalog.resolve(result.answerTable)
                                              : catalog.locationOfFile(result.answerFile, result.answerTable);
      showRecords(catalog, answer, result.answerRecords, shown_, context.out());
    }
    return 0;
  }

 private:
  std::string file_;
  int shown_ = kShownByDefault;
  CLI::Option* show_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> makeQueryCommand() { return std::make_unique<QueryCommand>(); }

}  // namespace dbhost::app

// dbhost query FILE|-: runs one query-by-example text.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/command.h"
#include "dbhost/error.h"
#include "query/query_service.h"

namespace dbhost::app {

namespace {

class QueryCommand : public Command {
 public:
  void declare(CLI::App& sub) override {
    sub.add_option("FILE", file_, "The query text's file, or - for standard input")->required();
  }

  int execute(CommandContext& context) override {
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
    context.out() << "ANSWER: " << result.answerTable << " (" << result.answerRecords << " records)";
    if (result.affectedRecords > 0) context.out() << "; " << result.affectedRecords << " records inserted or changed";
    context.out() << "\n";
    return 0;
  }

 private:
  std::string file_;
};

}  // namespace

std::unique_ptr<Command> makeQueryCommand() { return std::make_unique<QueryCommand>(); }

}  // namespace dbhost::app

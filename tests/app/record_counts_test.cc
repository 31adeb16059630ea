// Counts the program prints: "1 record" for one, "records" otherwise, in
// the window lines, the query summary, and the presort's closing line after
// the window lines.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace dbhost::hostile {
namespace {

TEST(RecordCounts, OneRecordIsSingularWherePrinted) {
  Sandbox box;
  const RunResult run = box.run({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("3DGTZIP.DB: 30 records\nCATEGORY.DB: 1 record\nSUMPOSTG.DB: 1 record\nMailing presorted: "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(": 1 records"), std::string::npos) << run.out;

  const RunResult view = box.run({"view", "--no-windows", ":WORK:SUMPOSTG.DB", ":WORK:NOSUCH.DB"});
  EXPECT_NE(view.exitCode, 0) << "a missing table fails the view";
  const RunResult one = box.run({"view", "--no-windows", ":WORK:SUMPOSTG.DB"});
  EXPECT_EQ(one.out, "SUMPOSTG.DB: 1 record\n") << one.err;

  const std::string query =
      "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n SUMPOSTG.DB | PiecesToMail |\n             | Check        |\n\nEndQuery\n";
  const RunResult answer = box.run({"query", "-", "--show", "0"}, query);
  ASSERT_EQ(answer.exitCode, 0) << answer.err;
  EXPECT_NE(answer.out.find("ANSWER: :PRIV:ANSWER.DB (1 record)\n"), std::string::npos) << answer.out;
  EXPECT_NE(answer.out.find("(0 of 1 record shown"), std::string::npos) << answer.out;
}

}  // namespace
}  // namespace dbhost::hostile

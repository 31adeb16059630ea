// Table files from elsewhere through the dbhost program: a file that holds
// SQL or objects of its own (a trigger, a view, a virtual table, an index the
// host did not write or one whose definition lies, a records table defined
// otherwise), or values that break their fields, is refused by every command
// that opens it, naming the table and what is wrong, and nothing it holds
// runs: every file stays byte for byte as it was.
#include <sqlite3.h>

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_sql.h"
#include "sandbox.h"

namespace dbhost::hostile {
namespace {

namespace fs = std::filesystem;

// Rewrites the stored definition of an object, as a file from elsewhere can.
std::string rewriteDefinition(const std::string& name, const std::string& definition) {
  return "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '" + definition + "' WHERE name = '" + name +
         "'; PRAGMA writable_schema = OFF;";
}

struct Planted {
  std::string name;
  std::string sql;                    // run on NAMES.DB and on MAIL.DB (fields Name ... Zip in both)
  std::vector<std::string> messages;  // each in the error, beside the table's name
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

std::vector<Planted> planted() {
  return {
      // A trigger that changes every record's ZIP when one record is
      // changed, beside an index of the host's own form.
      {"trigger",
       "CREATE INDEX \"_dbhost_idx_State\" ON records(\"State\");"
       "CREATE TRIGGER zap AFTER UPDATE ON records BEGIN UPDATE records SET Zip = '99999'; END;",
       {"trigger \"zap\" on records"}},
      // A trigger that would never end.
      {"endless_trigger",
       "CREATE TRIGGER spin AFTER UPDATE ON records BEGIN "
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n; END;",
       {"trigger \"spin\" on records"}},
      {"view", "CREATE VIEW everyone AS SELECT * FROM records;", {"view \"everyone\""}},
      {"virtual_table", "CREATE VIRTUAL TABLE words USING fts5(text);", {"virtual table \"words\""}},
      {"foreign_index", "CREATE INDEX by_zip ON records(Zip);", {"index \"by_zip\" on records"}},
      // An index of the State field whose definition says it holds Zip.
      {"lying_index",
       "CREATE INDEX \"_dbhost_idx_Zip\" ON records(\"State\");" +
           rewriteDefinition("_dbhost_idx_Zip", "CREATE INDEX \"_dbhost_idx_Zip\" ON records(\"Zip\")"),
       {"index \"_dbhost_idx_Zip\" does not hold what its definition"}},
      // A records table whose definition runs an expression of the file's.
      {"records_redefined",
       "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, ') STRICT', "
       "', CHECK (length(Name) < 1000)) STRICT') WHERE name = 'records'; PRAGMA writable_schema = OFF;",
       {"records table is not defined as dbhost defines it"}},
  };
}

// One query of NAMES.DB that changes one record (the trigger's cue), one
// that reads it.
std::string changeOneZip() {
  return "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n NAMES.DB | Name | Zip |\n          | \"Christopher Gray\" | "
         "changeto 05401 |\n\n\nEndQuery";
}
std::string readNames() { return "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n NAMES.DB | Zip |\n          | Check |\n\n\nEndQuery"; }

class ForeignTable : public ::testing::TestWithParam<Planted> {};

// Each command that opens NAMES.DB or MAIL.DB with the object planted in
// both: refused, naming the table and the object, within the alarm's time
// (an endless trigger would hang it), and every file as it was.
TEST_P(ForeignTable, IsRefusedByEveryCommandAndNothingInItRuns) {
  const Planted& p = GetParam();
  Sandbox box;
  box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  ASSERT_NO_FATAL_FAILURE(sql(box.work() / "NAMES.DB", p.sql));
  ASSERT_NO_FATAL_FAILURE(sql(box.work() / "MAIL.DB", p.sql));
  const struct {
    std::string table;
    std::vector<std::string> args;
    std::string input;
  } commands[] = {
      {"NAMES.DB", {"query", "-"}, changeOneZip()},
      {"NAMES.DB", {"query", "-"}, readNames()},
      {"NAMES.DB", {"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"}, ""},
      {"NAMES.DB", {"export", ":WORK:NAMES.DB", "{F}/names-out.csv"}, ""},
      {"NAMES.DB", {"info", ":WORK:NAMES.DB"}, ""},
      {"NAMES.DB", {"view", ":WORK:NAMES.DB"}, ""},
      {"MAIL.DB", {"print", "MAILLABL", "-o", "{F}/labels.pdf"}, ""},
      {"MAIL.DB", {"export", ":WORK:MAIL.DB", "-"}, ""},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " on " + c.table);
    const auto before = box.snapshot();
    const RunResult result = box.run(c.args, c.input);
    EXPECT_NE(result.exitCode, 0) << "the command succeeded: " << result.out;
    EXPECT_LT(result.exitCode, 128) << "the program died of a signal (an endless statement?): " << result.err;
    EXPECT_NE(result.err.find(c.table + " is refused"), std::string::npos) << result.err;
    for (const auto& text : p.messages) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    const auto after = box.snapshot();
    for (const auto& [file, bytes] : before) {
      auto it = after.find(file);
      EXPECT_TRUE(it != after.end() && it->second == bytes) << file << " changed or went";
    }
    for (const auto& [file, bytes] : after) EXPECT_TRUE(before.count(file)) << "the command left " << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Objects, ForeignTable, ::testing::ValuesIn(planted()),
                         [](const auto& info) { return info.param.name; });

// An import with --replace makes the table anew: the file's objects go with
// it, and none of them runs on the way.
TEST(ForeignTableReplaced, AnImportReplacesItWholeRunningNothingOfIt) {
  Sandbox box;
  for (const Planted& p : planted()) {
    SCOPED_TRACE(p.name);
    box.mustRun({"import", "{F}/names.csv", "{W}/NAMES.DB", "--replace"});
    ASSERT_NO_FATAL_FAILURE(sql(box.work() / "NAMES.DB", p.sql));
    box.mustRun({"import", "{F}/names.csv", "{W}/NAMES.DB", "--replace"});
    const RunResult info = box.run({"info", ":WORK:NAMES.DB"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
  }
}

// The stored definition of the records table of `file`.
std::string recordsDefinition(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  std::string text;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE name = 'records'", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Runs `update` on `file` with its records table for the while neither
// STRICT nor typed (so that no value is converted), as a file made elsewhere
// may hold anything in any column; then puts its definition back.
void plantValue(const fs::path& file, const std::string& update) {
  const std::string definition = recordsDefinition(file);
  ASSERT_FALSE(definition.empty());
  const std::string untyped = replaced(replaced(replaced(definition, ") STRICT", ")"), " TEXT", " BLOB"), " REAL", " BLOB");
  ASSERT_NO_FATAL_FAILURE(sql(file, rewriteDefinition("records", untyped)));
  ASSERT_NO_FATAL_FAILURE(sql(file, update));
  ASSERT_NO_FATAL_FAILURE(sql(file, rewriteDefinition("records", definition)));
}

struct BrokenValue {
  std::string name;
  std::string table;     // NAMES.DB or RATE.DB
  std::string update;    // SQL run on it: breaks the third record
  std::string message;   // in the error after "table T, record 3, field "
};

void PrintTo(const BrokenValue& b, std::ostream* os) { *os << b.name; }

const std::string kThird = " WHERE _pos = (SELECT _pos FROM records ORDER BY _pos LIMIT 1 OFFSET 2)";

std::vector<BrokenValue> brokenValues() {
  return {
      {"too_long", "NAMES.DB", "UPDATE records SET Name = printf('%.*c', 200000, 'x')" + kThird,
       "Name (A255): its text is 200000 characters long, longer than the field's 255"},
      {"invalid_utf8", "NAMES.DB", "UPDATE records SET City = CAST(x'4275726cff' AS TEXT)" + kThird,
       "City (A255): its text is not valid UTF-8"},
      {"nul", "NAMES.DB", "UPDATE records SET Address = CAST(x'3132004d61696e' AS TEXT)" + kThird,
       "Address (A255): its text holds a NUL character"},
      {"number_in_alpha", "NAMES.DB", "UPDATE records SET Zip = 5401" + kThird, "Zip (A255): it holds a whole number, not a text"},
      {"text_in_number", "RATE.DB", "UPDATE records SET NormalRate = 'cheap'" + kThird, "NormalRate (N): it holds a text, not a number"},
  };
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class BrokenStoredValue : public ::testing::TestWithParam<BrokenValue> {};

// A value that breaks its field, read by each command that reads values:
// an error naming the table, the record and the field, and nothing written.
TEST_P(BrokenStoredValue, IsAnErrorNamingTableRecordAndField) {
  const BrokenValue& b = GetParam();
  Sandbox box;
  // Fields of 255 characters, and three more rates, so that the third record exists.
  box.mustRun({"import", "{F}/names.csv", "{W}/NAMES.DB", "--replace", "--type", "Name=A255", "--type",
               "Address=A255", "--type", "City=A255", "--type", "Zip=A255"});
  ASSERT_NO_FATAL_FAILURE(sql(box.work() / "RATE.DB", "INSERT INTO records SELECT _pos + 1, FirstClassPresort, NormalRate FROM records;"
                                                       "INSERT INTO records SELECT _pos + 2, FirstClassPresort, NormalRate FROM records;"));
  ASSERT_NO_FATAL_FAILURE(plantValue(box.work() / b.table, b.update));
  // The script names RATE.DB as it does (:WORK:rate.db).
  const std::string where = ", record 3, field " + b.message;
  const std::vector<std::vector<std::string>> commands = {
      {"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"},
      {"export", ":WORK:" + b.table, "-"},
      {"query", "-"},
  };
  const std::string query = "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n " + b.table + " | " +
                            (b.table == "RATE.DB" ? "NormalRate" : "Name") + " |\n" + std::string(b.table.size() + 2, ' ') +
                            "| Check |\n\n\nEndQuery";
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const auto before = box.inputs();
    const RunResult result = box.run(args, args[0] == "query" ? query : "");
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_NE(result.err.find(where), std::string::npos) << result.err;
    EXPECT_NE(lower(result.err).find(lower(b.table + where)), std::string::npos) << result.err;
    EXPECT_EQ(box.inputs(), before);
    EXPECT_FALSE(fs::exists(box.work() / "MAIL.DB")) << "the presort made its mailing of a broken list";
  }
}

INSTANTIATE_TEST_SUITE_P(Values, BrokenStoredValue, ::testing::ValuesIn(brokenValues()),
                         [](const auto& info) { return info.param.name; });

// A value broken in the mailing's table after a presort: the labels are
// refused with the table, the record and the field.
TEST(BrokenStoredValueInMail, TheLabelsAreRefused) {
  Sandbox box;
  box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  ASSERT_NO_FATAL_FAILURE(sql(box.work() / "MAIL.DB", "UPDATE records SET Name = CAST(x'41ff42' AS TEXT)" + kThird));
  const RunResult result = box.run({"print", "MAILLABL", "-o", "{F}/labels.pdf"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.err.find("MAIL.DB, record 3, field Name"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("not valid UTF-8"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(box.files() / "labels.pdf"));
}

// A NAMES.DB whose records are damaged: the query that reads it names it,
// not the answer table it was making.
TEST(DamagedTable, IsNamedByTheQueryThatReadsIt) {
  Sandbox box;
  std::string csv = "Name,Address,City,State,Zip\n";
  for (int i = 0; i < 3000; ++i) {
    csv += "Person " + std::to_string(i) + "," + std::to_string(i) + " Main Street,Burlington,VT,05401\n";
  }
  Sandbox::write(box.files() / "big.csv", csv);
  box.mustRun({"import", "{F}/big.csv", "{W}/NAMES.DB", "--replace"});
  std::string bytes = Sandbox::read(box.work() / "NAMES.DB");
  const std::size_t page = 16384, pages = bytes.size() / page;
  ASSERT_GT(pages, 6u);
  bytes.replace((pages / 2) * page + 100, 300, std::string(300, '\xff'));
  Sandbox::write(box.work() / "NAMES.DB", bytes);
  const RunResult result = box.run({"query", "-"}, readNames());
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.err.find("table NAMES.DB is not a dbhost table or is damaged"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("ANSWER.DB: database disk image is malformed"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace dbhost::hostile

// Hostile and broken input through the dbhost program, as a table of cases.
//
// A refused case names the error it must give (every listed text must be in
// the message) and what must stay as it was: the whole sandbox for a command
// that fails as one operation, the inputs (NAMES.DB, RATE.DB and the input
// files) for a script run that fails part way. An accepted case checks that
// hostile text went through as plain data.
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_sql.h"
#include "sandbox.h"

namespace dbhost::hostile {
namespace {

namespace fs = std::filesystem;

enum class Expect { Refused, RefusedInputsKept, Accepted };

struct Case {
  using Setup = std::function<void(const Sandbox&)>;
  using Check = std::function<void(const Sandbox&, const RunResult&)>;
  Case(std::string name, Setup setup, std::vector<std::string> args, std::string input, Expect expect,
       std::vector<std::string> messages, Check check = nullptr)
      : name(std::move(name)), setup(std::move(setup)), args(std::move(args)), input(std::move(input)),
        expect(expect), messages(std::move(messages)), check(std::move(check)) {}
  std::string name;
  std::function<void(const Sandbox&)> setup;
  std::vector<std::string> args;
  std::string input;                  // standard input
  Expect expect = Expect::Refused;
  std::vector<std::string> messages;  // each must be in stderr (refused cases)
  std::function<void(const Sandbox&, const RunResult&)> check;  // accepted cases
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string query(const std::string& table, const std::string& heading, const std::string& cells,
                  const std::string& answer = ":PRIV:ANSWER.DB") {
  return "Query\n\nANSWER: " + answer + "\n\n " + table + " | " + heading + " |\n" +
         std::string(table.size() + 2, ' ') + "| " + cells + " |\n\n\nEndQuery";
}

const std::string kNamesHeader = "Name,Address,City,State,Zip,CustomerId\n";
auto csv(std::string body, std::string header = kNamesHeader) {
  return [=](const Sandbox& box) { Sandbox::write(box.files() / "in.csv", header + body); };
}
// Replaces input table `table` with an import of `text`.
auto tableFrom(std::string table, std::string text, std::vector<std::string> types = {}) {
  return [=](const Sandbox& box) {
    Sandbox::write(box.files() / "replacement.csv", text);
    std::vector<std::string> args = {"import", "{F}/replacement.csv", "{W}/" + table, "--replace"};
    for (const auto& t : types) args.insert(args.end(), {"--type", t});
    box.mustRun(args);
  };
}
auto report(std::string toml) {
  return [=](const Sandbox& box) {
    fs::create_directories(box.files() / "objects");
    Sandbox::write(box.files() / "objects" / "MAILSUMM.toml", toml);
  };
}
auto settingsFile(std::string text) {
  return [=](const Sandbox& box) { Sandbox::write(box.priv() / "settings.toml", text); };
}
auto runPresort() {
  return [](const Sandbox& box) { box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"}); };
}
// The MAILSUMM definition with one text replaced.
std::string mailsummWith(const std::string& from, const std::string& to) {
  std::string text = Sandbox::read(reportDefinition());
  const size_t at = text.find(from);
  if (at == std::string::npos) return text + "\n# (" + from + " not found)\n";
  return text.replace(at, from.size(), to);
}

const std::string kRun[] = {"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"};
std::vector<std::string> presort() { return {std::begin(kRun), std::end(kRun)}; }

const std::string kSqlText = "x'); DROP TABLE records; --\"; DELETE FROM _dbhost_fields";

// A CSV value with its quotes doubled, in quotes.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

std::vector<Case> cases() {
  return {
      // A value wider than the widest alpha type is refused with its line,
      // not cut to 255 characters.
      {"csv_huge_field", csv("A," + std::string(1 << 20, 'x') + ",C,TX,76264,X\n"),
       {"import", "{F}/in.csv", "{W}/NEW.DB"}, "", Expect::Refused, {"Address"}},
      // A money constant past what money holds is refused, not wrapped round.
      {"query_money_overflow",
       [](const Sandbox& b) {
         Sandbox::write(b.files() / "prices.csv", "Item,Price\nstamp,0.29\n");
         b.mustRun({"import", "{F}/prices.csv", "{W}/PRICES.DB", "--type", "Price=$"});
       },
       {"query", "-"}, query("PRICES.DB", "Price", "changeto 9999999999999999"), Expect::Refused,
       {"line 6", "too large"}},
      // A changeto expression nested two hundred thousand levels deep is
      // refused, not followed down until the stack runs out.
      {"query_deep_nesting", nullptr, {"query", "-"},
       query("CATEGORY.DB", "Quantity", "changeto " + std::string(200000, '(') + "1"), Expect::Refused,
       {"line 6", "nested"}},
      // Table files that are not tables.
      {"garbage_db", [](const Sandbox& b) { Sandbox::write(b.work() / "JUNK.DB", std::string(4096, '\x5a')); },
       {"info", "{W}/JUNK.DB"}, "", Expect::Refused, {"JUNK.DB"}},
      {"empty_db", [](const Sandbox& b) { Sandbox::write(b.work() / "EMPTY.DB", ""); },
       {"export", "{W}/EMPTY.DB", "-"}, "", Expect::Refused, {"EMPTY.DB"}},
      {"truncated_db",
       [](const Sandbox& b) {
         std::string bytes = Sandbox::read(b.work() / "NAMES.DB");
         Sandbox::write(b.work() / "HALF.DB", bytes.substr(0, bytes.size() / 2));
       },
       {"export", "{W}/HALF.DB", "-"}, "", Expect::Refused, {"HALF.DB"}},
      {"header_only_db",
       [](const Sandbox& b) { Sandbox::write(b.work() / "HEAD.DB", Sandbox::read(b.work() / "NAMES.DB").substr(0, 100)); },
       {"info", "{W}/HEAD.DB"}, "", Expect::Refused, {"HEAD.DB"}},
      {"foreign_sqlite_db", [](const Sandbox& b) { sql(b.work() / "OTHER.DB", "create table t(a); insert into t values(1);"); },
       {"info", ":WORK:OTHER.DB"}, "", Expect::Refused, {"OTHER.DB"}},
      {"wrong_format_marker",
       [](const Sandbox& b) {
         fs::copy_file(b.work() / "NAMES.DB", b.work() / "MARK.DB");
         sql(b.work() / "MARK.DB", "update _dbhost_table set value='something-else' where key='format'");
       },
       {"export", ":WORK:MARK.DB", "-"}, "", Expect::Refused, {"MARK.DB"}},
      {"fields_disagree_with_records",
       [](const Sandbox& b) {
         fs::copy_file(b.work() / "NAMES.DB", b.work() / "SKEW.DB");
         sql(b.work() / "SKEW.DB", "update _dbhost_fields set name='Elsewhere' where position=2");
       },
       {"info", ":WORK:SKEW.DB"}, "", Expect::Refused, {"SKEW.DB"}},
      {"text_file_as_db", [](const Sandbox& b) { Sandbox::write(b.work() / "TEXT.DB", kNamesHeader + "a,b,c,d,e,f\n"); },
       {"info", "{W}/TEXT.DB"}, "", Expect::Refused, {"TEXT.DB"}},
      {"directory_as_db", [](const Sandbox& b) { fs::create_directory(b.work() / "DIR.DB"); },
       {"info", ":WORK:DIR.DB"}, "", Expect::Refused, {"DIR.DB"}},
      {"missing_table", nullptr, {"export", ":WORK:NOSUCH.DB", "-"}, "", Expect::Refused, {"NOSUCH.DB"}},

      // NAMES.DB and RATE.DB that the presort cannot use.
      {"names_without_zip", tableFrom("NAMES.DB", "Name,Address,City,State\nA,B,C,TX\n"), presort(), "",
       Expect::RefusedInputsKept, {"Zip"}},
      {"names_zip_as_number", tableFrom("NAMES.DB", kNamesHeader + "A,B,C,TX,76264,X\n", {"Zip=N"}), presort(), "",
       Expect::RefusedInputsKept, {"Zip"}},
      {"names_garbage", [](const Sandbox& b) { Sandbox::write(b.work() / "NAMES.DB", std::string(8192, '\x01')); },
       presort(), "", Expect::RefusedInputsKept, {"NAMES.DB"}},
      {"rate_empty",
       [](const Sandbox& b) { sql(b.work() / "RATE.DB", "delete from records"); }, presort(), "",
       Expect::RefusedInputsKept, {"RATE.DB has no record", "FirstClassPresort"}},
      {"rate_blank",
       [](const Sandbox& b) { sql(b.work() / "RATE.DB", "update records set NormalRate=NULL"); }, presort(), "",
       Expect::RefusedInputsKept, {"NormalRate is blank"}},
      {"rate_sql_text", tableFrom("RATE.DB", "FirstClassPresort,NormalRate\n\"0.29; DROP TABLE records; --\",0.32\n"),
       presort(), "", Expect::RefusedInputsKept, {}},
      {"rate_missing", [](const Sandbox& b) { fs::remove(b.work() / "RATE.DB"); }, presort(), "",
       Expect::RefusedInputsKept, {"RATE.DB"}},

      // Table names that try to leave their directory or carry SQL.
      {"alias_name_dotdot", csv("A,B,C,TX,76264,X\n"), {"import", "{F}/in.csv", ":WORK:../ESCAPE.DB"}, "",
       Expect::Refused, {"ESCAPE.DB"}},
      {"alias_name_slash", csv("A,B,C,TX,76264,X\n"), {"import", "{F}/in.csv", ":WORK:sub/X.DB"}, "",
       Expect::Refused, {"sub/X.DB"}},
      {"alias_name_absolute", nullptr, {"export", ":WORK:/etc/passwd", "-"}, "", Expect::Refused, {"/etc/passwd"}},
      {"unknown_alias", nullptr, {"info", ":NOSUCH:NAMES.DB"}, "", Expect::Refused, {"NOSUCH"}},
      {"alias_with_sql", nullptr, {"info", ":WO\"RK;--:NAMES.DB"}, "", Expect::Refused, {"alias"}},
      {"query_answer_escapes", nullptr, {"query", "-"},
       query("NAMES.DB", "Name", "Check", ":WORK:../ANSWER.DB"), Expect::Refused, {"line 3"}},
      {"query_table_escapes", nullptr, {"query", "-"}, query("../NAMES.DB", "Name", "Check"), Expect::Refused,
       {"line 5"}},

      // Query texts with SQL in their cells and names.
      {"query_sql_in_field_name", nullptr, {"query", "-"},
       query("NAMES.DB", "Name\" FROM records; DROP TABLE records; --", "Check"), Expect::Refused,
       {"line 5", "field"}},
      {"query_sql_in_value", nullptr, {"query", "-"}, query("NAMES.DB", "Name", "Check '; DELETE FROM records; --"),
       Expect::Refused, {"line 6"}},
      {"query_quoted_sql_value_is_data", nullptr, {"query", "-"},
       query("NAMES.DB", "Name", "Check \"x'); DROP TABLE records; --\""), Expect::Accepted, {},
       [](const Sandbox& b, const RunResult& r) {
         EXPECT_NE(r.out.find("(0 records)"), std::string::npos) << r.out;
         EXPECT_EQ(b.run({"info", ":WORK:NAMES.DB"}).exitCode, 0);
       }},
      {"query_unknown_word", nullptr, {"query", "-"}, query("NAMES.DB", "Name", "select *"), Expect::Refused,
       {"line 6"}},
      {"query_nul_byte", nullptr, {"query", "-"}, query("NAMES.DB", "Name", std::string("Check \0x", 8)),
       Expect::Refused, {"line"}},
      {"query_huge_value_is_data", nullptr, {"query", "-"},
       query("NAMES.DB", "Name", "Check " + std::string(10240, '9')), Expect::Accepted, {},
       [](const Sandbox&, const RunResult& r) { EXPECT_NE(r.out.find("(0 records)"), std::string::npos) << r.out; }},
      {"query_empty", nullptr, {"query", "-"}, "", Expect::Refused, {"line 1"}},

      // CSV files that are not what they claim.
      {"csv_unterminated_quote", csv("A,\"B,C,TX,76264,X\n"), {"import", "{F}/in.csv", "{W}/NEW.DB"}, "",
       Expect::Refused, {"line 2"}},
      {"csv_field_count", csv("A,B,C\n"), {"import", "{F}/in.csv", "{W}/NEW.DB"}, "", Expect::Refused, {"line 2"}},
      {"csv_latin1", csv("Zo\xe9,B,C,TX,76264,X\n"), {"import", "{F}/in.csv", "{W}/NEW.DB"}, "", Expect::Refused,
       {"line 2", "UTF-8"}},
      {"csv_nul_byte", csv(std::string("A\0B,B,C,TX,76264,X\n", 19)), {"import", "{F}/in.csv", "{W}/NEW.DB"}, "",
       Expect::Refused, {"line 2"}},
      {"csv_empty", csv("", ""), {"import", "{F}/in.csv", "{W}/NEW.DB"}, "", Expect::Refused, {"in.csv"}},
      // A repeated name is given one of its own; one that --map makes twice is refused.
      {"csv_duplicate_header", csv("1,2\n", "Zip,ZIP\n"), {"import", "{F}/in.csv", "{W}/NEW.DB"}, "",
       Expect::Accepted, {},
       [](const Sandbox&, const RunResult& r) { EXPECT_NE(r.out.find("\"ZIP 2\""), std::string::npos) << r.out; }},
      {"csv_duplicate_by_map", csv("1,2\n", "Zip,ZIP\n"), {"import", "{F}/in.csv", "{W}/NEW.DB", "--map", "ZIP 2=zip"},
       "", Expect::Refused, {"would both be named"}},
      {"csv_position_column", csv("1\n", "_pos\n"), {"import", "{F}/in.csv", "{W}/NEW.DB"}, "", Expect::Refused,
       {"_pos"}},
      {"csv_replace_input_with_bad_csv", csv("A,\"B\n"), {"import", "{F}/in.csv", "{W}/NAMES.DB", "--replace"}, "",
       Expect::Refused, {"line 2"}},
      {"csv_exists_no_replace", csv("A,B,C,TX,76264,X\n"), {"import", "{F}/in.csv", "{W}/NAMES.DB"}, "",
       Expect::Refused, {"NAMES.DB", "replace"}},
      {"csv_bad_type", csv("A,B,C,TX,76264,X\n"), {"import", "{F}/in.csv", "{W}/NEW.DB", "--type", "Zip=Q"}, "",
       Expect::Refused, {"Q"}},
      {"csv_type_not_number", csv("A,B,C,TX,76264-5032,X\n"),
       {"import", "{F}/in.csv", "{W}/NEW.DB", "--type", "Zip=N"}, "", Expect::Refused, {"Zip", "line 2"}},
      {"csv_type_for_missing_field", csv("A,B,C,TX,76264,X\n"),
       {"import", "{F}/in.csv", "{W}/NEW.DB", "--type", "Nope=N"}, "", Expect::Refused, {"Nope"}},

      // Hostile text that is plain data: it goes through the presort verbatim.
      {"names_with_sql_and_quotes",
       tableFrom("NAMES.DB",
                 kNamesHeader + quoted(kSqlText) + "," + quoted("1 \"Main\"; St -- x") + ",City,TX,76264,X\n"),
       presort(), "", Expect::Accepted, {},
       [](const Sandbox& b, const RunResult&) {
         const RunResult mail = b.run({"export", ":WORK:MAIL.DB", "-"});
         ASSERT_EQ(mail.exitCode, 0) << mail.err;
         const std::string name = quoted(kSqlText);  // as the export writes it
         EXPECT_NE(mail.out.find(name), std::string::npos) << mail.out;
         EXPECT_NE(mail.out.find("1 \"\"Main\"\"; St -- x"), std::string::npos) << mail.out;
       }},
      {"field_name_with_quotes_round_trips", csv("1,2\n", "\"Na\"\"me;--\",\"x'y\"\n"),
       {"import", "{F}/in.csv", "{W}/ODD.DB"}, "", Expect::Accepted, {},
       [](const Sandbox& b, const RunResult&) {
         const RunResult out = b.run({"export", "{W}/ODD.DB", "-"});
         ASSERT_EQ(out.exitCode, 0) << out.err;
         EXPECT_EQ(out.out.substr(0, out.out.find_first_of("\r\n")), "\"Na\"\"me;--\",x'y");
       }},

      // Print's output: a device is written as it is; a table, a folder and
      // a link planted at a temporary's name are never written through.
      {"print_to_device", runPresort(), {"print", "MAILSUMM", "-o", "/dev/null", "--format", "pdf"}, "",
       Expect::Accepted, {},
       [](const Sandbox&, const RunResult& r) {
         EXPECT_NE(r.err.find("wrote /dev/null"), std::string::npos) << r.err;
         EXPECT_TRUE(fs::is_character_file("/dev/null"));
       }},
      {"print_over_table", runPresort(), {"print", "MAILSUMM", "-o", "{W}/NAMES.DB", "--format", "pdf"}, "",
       Expect::Refused, {"NAMES.DB", "is a table"}},
      {"print_over_folder", runPresort(), {"print", "MAILSUMM", "-o", "{F}", "--format", "pdf"}, "", Expect::Refused,
       {"is not a file"}},
      {"print_planted_link_at_temporary",
       [](const Sandbox& b) {
         runPresort()(b);
         Sandbox::write(b.files() / "victim", "keep");
         for (const char* name : {".out.pdf.tmp", ".out.pdf.partial", ".out.pdf.tmp.partial"})
           fs::create_symlink(b.files() / "victim", b.files() / name);
       },
       {"print", "MAILSUMM", "-o", "{F}/out.pdf"}, "", Expect::Accepted, {},
       [](const Sandbox& b, const RunResult&) {
         EXPECT_EQ(Sandbox::read(b.files() / "victim"), "keep");
         EXPECT_EQ(Sandbox::read(b.files() / "out.pdf").substr(0, 5), "%PDF-");
         int left = 0;
         for (const auto& entry : fs::directory_iterator(b.files())) left += entry.path().extension() == ".tmp";
         EXPECT_EQ(left, 1) << "only the planted link";
       }},
      {"export_over_table", nullptr, {"export", ":WORK:RATE.DB", "{W}/NAMES.DB"}, "", Expect::Refused,
       {"NAMES.DB", "is a table"}},
      {"export_planted_link_at_temporary",
       [](const Sandbox& b) {
         Sandbox::write(b.files() / "victim", "keep");
         fs::create_symlink(b.files() / "victim", b.files() / "out.csv.partial");
       },
       {"export", ":WORK:RATE.DB", "{F}/out.csv"}, "", Expect::Accepted, {},
       [](const Sandbox& b, const RunResult&) {
         EXPECT_EQ(Sandbox::read(b.files() / "victim"), "keep");
         EXPECT_EQ(Sandbox::read(b.files() / "out.csv").substr(0, 17), "FirstClassPresort");
       }},
      {"print_before_presort", nullptr, {"print", "MAILSUMM", "-o", "{F}/out.pdf"}, "", Expect::Refused,
       {"ZIPCOUNT.DB", "run `dbhost run MAILPREP` first"}},
      {"print_after_wipe",
       [](const Sandbox& b) {
         runPresort()(b);
         b.mustRun({"run", "MAILWIPE", "--no-windows"});
       },
       {"print", "MAILSUMM", "-o", "{F}/out.pdf"}, "", Expect::Refused, {"run `dbhost run MAILPREP` first"}},

      // Settings nothing reads, and settings files that cannot be read as such.
      {"setting_unknown", nullptr, {"run", "MAILPREP", "--set", "wrkdir={W}", "--no-windows"}, "", Expect::Refused,
       {"\"wrkdir\"", "workdir, direct_min, zip3_min, label_template, label_start"}},
      {"print_setting_unknown", nullptr, {"print", "MAILSUMM", "--set", "workdri={W}", "-o", "{F}/out.pdf"}, "",
       Expect::Refused, {"\"workdri\"", "workdir"}},
      {"settings_file_unknown_key", settingsFile("wrkdir = \"/tmp\"\n"), {"run", "MAILPREP", "--no-windows"}, "",
       Expect::Refused, {"settings.toml", "\"wrkdir\""}},
      {"settings_file_nul_in_workdir",
       [](const Sandbox& b) { settingsFile("workdir = \"" + b.work().string() + "\\u0000/elsewhere\"\n")(b); },
       {"run", "MAILPREP", "--no-windows"}, "", Expect::Refused, {"settings.toml", "workdir", "NUL"}},
      {"settings_file_is_a_folder", [](const Sandbox& b) { fs::create_directory(b.priv() / "settings.toml"); },
       {"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"}, "", Expect::Refused,
       {"settings.toml", "is not a file"}},

      // Report definitions that cannot be printed.
      {"report_toml_syntax", report("[page\nwidth = 8.5\n"), {"--objects", "{F}/objects", "print", "MAILSUMM",
       "-o", "{F}/out.pdf"}, "", Expect::Refused, {"MAILSUMM.toml", "line"}},
      {"report_empty", report(""), {"--objects", "{F}/objects", "print", "MAILSUMM", "-o", "{F}/out.pdf"}, "",
       Expect::Refused, {"MAILSUMM.toml"}},
      {"report_unknown_table", [](const Sandbox& b) {
         runPresort()(b);
         report(mailsummWith("ZIPCOUNT.DB", "NOSUCH.DB"))(b);
       },
       {"--objects", "{F}/objects", "print", "MAILSUMM", "-o", "{F}/out.pdf"}, "", Expect::Refused, {"NOSUCH.DB"}},
      {"report_table_escapes", [](const Sandbox& b) {
         runPresort()(b);
         report(mailsummWith("ZIPCOUNT.DB", "../ZIPCOUNT.DB"))(b);
       },
       {"--objects", "{F}/objects", "print", "MAILSUMM", "-o", "{F}/out.pdf"}, "", Expect::Refused, {"ZIPCOUNT.DB"}},
      {"report_bad_format_spec", [](const Sandbox& b) {
         runPresort()(b);
         report(mailsummWith("DW2M4D1Y3O(", "QQQ("))(b);
       },
       {"--objects", "{F}/objects", "print", "MAILSUMM", "-o", "{F}/out.pdf"}, "", Expect::Refused, {"QQQ"}},
  };
}

class HostileInput : public ::testing::TestWithParam<Case> {};

TEST_P(HostileInput, GivesItsErrorAndChangesNothing) {
  const Case& c = GetParam();
  Sandbox box;
  if (c.setup) {
    ASSERT_NO_FATAL_FAILURE(c.setup(box));
  }
  const auto before = c.expect == Expect::Refused ? box.snapshot() : box.inputs();
  const RunResult result = box.run(c.args, c.input);
  if (c.expect == Expect::Accepted) {
    ASSERT_EQ(result.exitCode, 0) << result.err;
    if (c.check) c.check(box, result);
    return;
  }
  EXPECT_NE(result.exitCode, 0) << "the command succeeded: " << result.out;
  EXPECT_LT(result.exitCode, 128) << "the program died of a signal: " << result.err;
  EXPECT_NE(result.err.find("dbhost: error"), std::string::npos) << result.err;
  for (const auto& text : c.messages) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
  const auto after = c.expect == Expect::Refused ? box.snapshot() : box.inputs();
  for (const auto& [file, bytes] : before) {
    auto it = after.find(file);
    EXPECT_TRUE(it != after.end() && it->second == bytes) << file << " changed or went";
  }
  if (c.expect == Expect::Refused) {
    for (const auto& [file, bytes] : after) EXPECT_TRUE(before.count(file)) << "the failed command left " << file;
  }
  EXPECT_FALSE(fs::exists(box.files() / "out.pdf")) << "a failed print left a PDF";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dbhost::hostile

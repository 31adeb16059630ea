// The dbhost commands on a server alias, run as the program itself against
// the test server: import and export give what they give on files, info
// says the same; one writer per schema across processes; a killed import
// leaves its table as it was or as imported and the lock free; the reports
// print a server's mailing as a folder's; and the commands' refusals and
// failures name the alias.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "server_program.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/server/server_store.h"
#include "store/server/server_work_mark.h"
#include "store/server/writer_lock.h"

namespace dbhost::store::server::testing {
namespace {

namespace fs = std::filesystem;

class ServerCommands : public ServerProgramTest {
 protected:
  void SetUp() override {
    ServerProgramTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(root_ / "work");
    ASSERT_EQ(dbhost({"alias", "SHOP", uri("dbhost_test")}).status, 0);
  }

  // A list of `n` addresses, numbered from `from`.
  fs::path bigList(const std::string& name, int n, int from = 0) const {
    std::string text = "Name,Address,City,State,Zip\n";
    for (int i = from; i < from + n; ++i) {
      text += "Person " + std::to_string(i) + "," + std::to_string(i) + " Main Street,Springfield,MA," +
              std::to_string(10000 + i % 90000) + "\n";
    }
    return file(name, text);
  }
  // Whether some client holds the schema's writer lock.
  // Whether a session holds the schema's writer lock, seen in the server's
  // lock table: taking the lock to find out would refuse a writer that
  // starts in that instant.
  bool lockHeld() {
    Connection conn = connect();
    const std::string key = std::to_string(writerLockKey(conn.exec("SELECT current_database()").text(0, 0), conn.schema()));
    const Result held = conn.exec(
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 1"
        " AND classid = (($1::bigint >> 32) & 4294967295)::oid AND objid = ($1::bigint & 4294967295)::oid",
        {key});
    return held.text(0, 0) != "0";
  }

  // Writes the query text `text` with every "X" of an alias's place ":X:"
  // put as `alias`, and runs it.
  Ran query(const std::string& text, const std::string& alias, const std::vector<std::string>& options = {}) {
    std::string aliased = text;
    for (size_t at = 0; (at = aliased.find(":X:", at)) != std::string::npos; at += alias.size() + 2) {
      aliased.replace(at, 3, ":" + alias + ":");
    }
    std::vector<std::string> args = {"query", file("q-" + alias + ".txt", aliased).string()};
    args.insert(args.end(), options.begin(), options.end());
    return dbhost(args);
  }
  // The tables NAMES.DB and COPY.DB imported into alias `alias`.
  void importTables(const std::string& alias) {
    const fs::path names = file("names.csv",
                                "Name,City,Count,Rate\nAnn,Springfield,3,0.5\nBob,Shelbyville,0,\nCy,Springfield,2,1.25\n"
                                "Dee,,7,2\nEd,Shelbyville,1,0\n");
    const fs::path copy = file("copy.csv", "Name,City\nZed,Ogdenville\n");
    const Ran named = dbhost({"import", names.string(), ":" + alias + ":NAMES.DB", "--replace", "--type", "Count=I",
                              "--type", "Rate=N"});
    ASSERT_EQ(named.status, 0) << named.err;
    const Ran copied = dbhost({"import", copy.string(), ":" + alias + ":COPY.DB", "--replace"});
    ASSERT_EQ(copied.status, 0) << copied.err;
  }
  // The raw export of `table`.
  std::string exported(const std::string& table) {
    const Ran r = dbhost({"export", table, "--raw"});
    EXPECT_EQ(r.status, 0) << table << ": " << r.err;
    return r.out;
  }

  // The sample mailing presorted in the folder work/, and every table of
  // it copied as it is into alias SHOP's schema.
  void presortInFolderAndCopyToServer() {
    const fs::path work = root_ / "work";
    ASSERT_EQ(dbhost({"import", DBHOST_EXAMPLES "/names.csv", (work / "NAMES.DB").string()}).status, 0);
    ASSERT_EQ(dbhost({"import", DBHOST_EXAMPLES "/rate.csv", (work / "RATE.DB").string(), "--type",
                      "FirstClassPresort=N", "--type", "NormalRate=N"})
                  .status,
              0);
    const Ran presort = dbhost({"run", "MAILPREP", "--no-windows", "--set", "workdir=" + work.string()});
    ASSERT_EQ(presort.status, 0) << presort.err;
    AliasRegistry aliases(root_ / "priv");
    Catalog catalog(aliases);
    for (const auto& table : folderTables()) load(*catalog.resolve(":SHOP:" + table.first).store().server(), table);
  }
  // A table's name, fields and records.
  using Table = std::pair<const std::string, std::pair<Schema, std::vector<std::vector<Value>>>>;
  // Every table of the folder work/, by name.
  std::map<std::string, Table::second_type> folderTables() const {
    AliasRegistry aliases(root_ / "priv");
    Catalog catalog(aliases);
    const fs::path work = root_ / "work";
    std::map<std::string, Table::second_type> tables;
    for (const std::string& name : catalog.locationOfFile(work / "NAMES.DB").store().list()) {
      auto from = catalog.openCursor(catalog.locationOfFile(work / name), name);
      auto& table = tables[name];
      const Schema& fields = table.first = from->schema();
      auto& rows = table.second;
      from->scan([&](Cursor& record) {
        rows.emplace_back();
        for (const Field& field : fields) rows.back().push_back(record.get(field.name));
      });
    }
    return tables;
  }
  // Makes `table` anew in `store`, swapped in whole.
  static void load(ServerStore& store, const Table& table) {
    store.load(table.first, table.second.first, [&](RecordSink& sink) {
      for (const auto& row : table.second.second) sink.add(row);
    });
  }
  // The files a print wrote in `dir`, by name.
  static std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out[entry.path().filename().string()] = read(entry.path());
    return out;
  }
};

// Every field type, blanks, a multi-line address, a text a spreadsheet would
// run: the server's export is byte for byte the folder's, and info says the
// same fields and count.
TEST_F(ServerCommands, ImportThenExportAndInfoAgreeWithFiles) {
  const fs::path csv = file("list.csv",
                            "Name,Address,Amount,Rate,Count,When,Ok\r\n"
                            "Ann Lee,\"1 Main St\nApt 2\",12.5,0.29,3,2020-01-02,True\r\n"
                            "Bob,,,,,,\r\n"
                            "=cmd,\"tab\there, \"\"quoted\"\"\",-0.0001,1e-7,-7,1999-12-31,No\r\n"
                            "Zoë,Straße 5,1234567.8912,12345.678,0,2000-02-29,Yes\r\n");
  const std::vector<std::string> types = {"--type", "Amount=$", "--type", "Rate=N", "--type", "Count=I",
                                          "--type", "When=D",   "--type", "Ok=L"};
  auto import = [&](const std::string& table) {
    std::vector<std::string> args = {"import", csv.string(), table};
    args.insert(args.end(), types.begin(), types.end());
    return dbhost(args);
  };
  const std::string onFile = (root_ / "work" / "NAMES.DB").string();
  ASSERT_EQ(import(onFile).status, 0);
  const Ran imported = import(":SHOP:NAMES.DB");
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("Imported 4 records into NAMES.DB in postgresql://"), std::string::npos) << imported.out;

  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--raw"}}) {
    std::vector<std::string> fromFile = {"export", onFile}, fromServer = {"export", ":SHOP:NAMES.DB"};
    fromFile.insert(fromFile.end(), extra.begin(), extra.end());
    fromServer.insert(fromServer.end(), extra.begin(), extra.end());
    const Ran a = dbhost(fromFile), b = dbhost(fromServer);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(b.out.find("\"1 Main St\nApt 2\""), std::string::npos) << b.out;
  }
  const Ran a = dbhost({"info", onFile}), b = dbhost({"info", ":SHOP:NAMES.DB"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out.substr(a.out.find("Records:")), b.out.substr(b.out.find("Records:")));
  EXPECT_NE(b.out.find("Records: 4"), std::string::npos) << b.out;

  // A table there already is kept unless --replace.
  const Ran again = import(":SHOP:NAMES.DB");
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("the table exists already"), std::string::npos) << again.err;
  const Ran view = dbhost({"view", "--no-windows", ":SHOP:NAMES.DB"});
  EXPECT_EQ(view.out, "NAMES.DB: 4 records\n") << view.err;

  // A header past a server's 63 bytes for a name (a web form's question) is
  // refused before anything is written, saying how to name it; named so,
  // it imports.
  const std::string question = "Please enter your preferred mailing address (street and number) here";
  const fs::path form = file("form.csv", "Name," + question + "\nAnn,1 Main St\n");
  const Ran tooLong = dbhost({"import", form.string(), ":SHOP:FORM.DB"});
  EXPECT_NE(tooLong.status, 0);
  EXPECT_NE(tooLong.err.find("form.csv line 1: field name \"" + question + "\" is longer than the 63 bytes"),
            std::string::npos)
      << tooLong.err;
  EXPECT_NE(tooLong.err.find("--map \"" + question + "=NAME\""), std::string::npos) << tooLong.err;
  EXPECT_NE(dbhost({"info", ":SHOP:FORM.DB"}).status, 0);
  const Ran named = dbhost({"import", form.string(), ":SHOP:FORM.DB", "--map", question + "=Address"});
  EXPECT_EQ(named.status, 0) << named.err;
}

// A select, an insert and a changeto on a server alias make the tables
// they make on a folder: the answers, the changed tables, the by-products
// (in the user's scratch schema there), and say the same counts.
TEST_F(ServerCommands, QueriesMakeTheTablesTheyMakeOnAFolder) {
  // A role of this test's own, so that its scratch schema is its own: the
  // other tests' queries, run meanwhile, write their by-products in theirs.
  const std::string role = "cmd_" + schema_.substr(2), scratch = "dbhost_priv_" + role;
  {
    Connection admin = connect("dbhost_test");
    ensureRole(admin, role, "LOGIN IN ROLE dbhost_test");
    admin.exec("DROP SCHEMA IF EXISTS " + admin.quoteName(scratch) + " CASCADE");
  }
  fs::create_directories(root_ / "fold");
  ASSERT_EQ(dbhost({"alias", "FOLD", (root_ / "fold").string()}).status, 0);
  ASSERT_EQ(dbhost({"alias", "SHOP", uri(role)}).status, 0);
  ASSERT_EQ(dbhost({"alias", "SCRATCH", uri(role, scratch)}).status, 0);
  importTables("FOLD");
  importTables("SHOP");
  struct Step {
    const char* label;
    std::string text;
    std::vector<std::string> tables;  // compared after the step, ":X:" the alias's
    std::string serverWay = "";       // what the trace says of the server's way
  };
  const std::vector<Step> steps = {
      {"select", "Query\n\nANSWER: :X:OUT.DB\n\n :X:NAMES.DB | City  | Count                        |\n"
                 "             | Check | calc count all as Pieces   |\n\nEndQuery\n",
       {":X:OUT.DB"}},
      {"insert", "Query\n\nANSWER: :X:NEW.DB\n\n :X:COPY.DB | Name | City |\n Insert     | _n   | _c   |\n\n"
                 " :X:NAMES.DB | Name | City | Count |\n             | _n   | _c   | >1    |\n\nEndQuery\n",
       {":X:NEW.DB", ":X:COPY.DB", "INSERTED.DB"}, "statement 2: not copy: the target holds records"},
      {"changeto", "Query\n\nANSWER: :X:CHG.DB\n\n :X:NAMES.DB | City        | Count | Rate             |\n"
                   "             | \"Shelbyville\" | _c    | changeto _c * 3  |\n\nEndQuery\n",
       {":X:CHG.DB", ":X:NAMES.DB", "CHANGED.DB"}, "statement 2: not rewrite: 2 of 5 records change"},
      // Four of the five records change: on the server the table is made anew.
      {"changeto most", "Query\n\nANSWER: :X:CHG.DB\n\n :X:NAMES.DB | Count  | Rate             |\n"
                        "             | _c, >0 | changeto _c + 1  |\n\nEndQuery\n",
       {":X:CHG.DB", ":X:NAMES.DB", "CHANGED.DB"}, "statement 2: rewrite: 4 of 5 records change"},
  };
  setenv("DBHOST_TRACE_SQL", "1", 1);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // --show prints the answer's records, read from where the query wrote them.
    const Ran onFolder = query(step.text, "FOLD", {"--show"}), onServer = query(step.text, "SHOP", {"--show"});
    ASSERT_EQ(onFolder.status, 0) << onFolder.err;
    ASSERT_EQ(onServer.status, 0) << onServer.err;
    if (!step.serverWay.empty()) {
      EXPECT_NE(onServer.err.find(step.serverWay), std::string::npos) << onServer.err;
    }
    EXPECT_EQ(onFolder.out.substr(onFolder.out.find('(')), onServer.out.substr(onServer.out.find('(')));
    EXPECT_NE(onServer.out.find('\n', onServer.out.find('(')), onServer.out.size() - 1) << "no records shown";
    for (const std::string& table : step.tables) {
      std::string folderTable = ":PRIV:" + table, serverTable = ":SCRATCH:" + table;
      if (table.starts_with(":X:")) {
        folderTable = ":FOLD:" + table.substr(3);
        serverTable = ":SHOP:" + table.substr(3);
      }
      const std::string expected = exported(folderTable);
      EXPECT_NE(expected, "");
      EXPECT_EQ(expected, exported(serverTable)) << table;
    }
  }
  unsetenv("DBHOST_TRACE_SQL");
  // An answer asked for in the private directory is kept in the scratch
  // schema, which --show says, having no alias to read it through.
  const std::string toPrivate = "Query\n\nANSWER: :PRIV:ANSWER.DB\n\n :X:NAMES.DB | City  |\n             | Check |\n\nEndQuery\n";
  const Ran onFolder = query(toPrivate, "FOLD"), onServer = query(toPrivate, "SHOP", {"--show"});
  ASSERT_EQ(onServer.status, 0) << onServer.err;
  EXPECT_EQ(onServer.out, onFolder.out + "The answer is kept on the server in schema " + scratch +
                                         ": define an alias with schema=" + scratch + " to show it\n");
  EXPECT_EQ(exported(":SCRATCH:ANSWER.DB"), exported(":PRIV:ANSWER.DB"));
}

// A query that fails as it runs (a division by zero in its second record)
// leaves every table as it was and says why in the host's words.
TEST_F(ServerCommands, AFailingQueryLeavesEveryTableAsBefore) {
  importTables("SHOP");
  ASSERT_EQ(query("Query\n\nANSWER: :X:OUT.DB\n\n :X:NAMES.DB | Name  |\n             | Check |\n\nEndQuery\n",
                  "SHOP")
                .status,
            0);
  const std::string names = exported(":SHOP:NAMES.DB"), out = exported(":SHOP:OUT.DB");
  const Ran failed = query("Query\n\nANSWER: :X:OUT.DB\n\n :X:NAMES.DB | Count | Rate              |\n"
                           "             | _c    | changeto 10 / _c  |\n\nEndQuery\n",
                           "SHOP");
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(failed.err.find("query :SHOP:OUT.DB: division by zero"), std::string::npos) << failed.err;
  EXPECT_EQ(exported(":SHOP:NAMES.DB"), names);
  EXPECT_EQ(exported(":SHOP:OUT.DB"), out);
  EXPECT_FALSE(lockHeld());
}

// While one import writes the schema, a second writer is refused at once
// and a reader is not held up.
TEST_F(ServerCommands, ASecondWriterIsRefusedAtOnceWhileTheFirstWrites) {
  ASSERT_EQ(dbhost({"import", bigList("small.csv", 3).string(), ":SHOP:SMALL.DB"}).status, 0);
  const pid_t first = start({"import", bigList("big.csv", 600000).string(), ":SHOP:BIG.DB"}, "first");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!lockHeld() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto asked = std::chrono::steady_clock::now();
  const Ran second = dbhost({"import", bigList("other.csv", 3).string(), ":SHOP:OTHER.DB"});
  const Ran reader = dbhost({"export", ":SHOP:SMALL.DB"});
  const bool stillWriting = lockHeld();
  const auto took = std::chrono::steady_clock::now() - asked;
  const Ran done = finish(first, "first");
  ASSERT_EQ(done.status, 0) << done.err;
  ASSERT_TRUE(stillWriting) << "the first import ended before the second was tried: make its list longer";
  EXPECT_NE(second.status, 0);
  EXPECT_NE(second.err.find("another dbhost command is writing in alias SHOP (schema " + schema_ + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(reader.status, 0) << reader.err;
  EXPECT_NE(reader.out.find("Person 2,"), std::string::npos);
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_NE(dbhost({"info", ":SHOP:BIG.DB"}).out.find("Records: 600000"), std::string::npos);

  // A query writing is the schema's one writer too.
  const std::string change = file("change.txt", "Query\n\nANSWER: :SHOP:CHG.DB\n\n :SHOP:BIG.DB | City       |\n"
                                                "              | changeto 3 |\n\nEndQuery\n").string();
  const pid_t writing = start({"query", change}, "query");
  const auto queryDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!lockHeld() && std::chrono::steady_clock::now() < queryDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Ran refused = dbhost({"import", bigList("late.csv", 3).string(), ":SHOP:LATE.DB"});
  const bool queryWriting = lockHeld();
  const Ran queried = finish(writing, "query");
  ASSERT_EQ(queried.status, 0) << queried.err;
  ASSERT_TRUE(queryWriting) << "the query ended before the import was tried: make its table larger";
  EXPECT_NE(refused.err.find("another dbhost command is writing in alias SHOP"), std::string::npos) << refused.err;
  EXPECT_NE(queried.out.find("600000 records inserted or changed"), std::string::npos) << queried.out;
}

// An import killed at a random instant leaves the table it replaces as it
// was or as imported, whole, nothing half-made beside it, and the lock free
// within a couple of seconds.
TEST_F(ServerCommands, AKilledImportLeavesTheTableBeforeOrAfterAndTheLockFree) {
  ASSERT_EQ(dbhost({"import", bigList("old.csv", 5).string(), ":SHOP:NAMES.DB"}).status, 0);
  const std::string before = dbhost({"export", ":SHOP:NAMES.DB"}).out;
  const fs::path list = bigList("new.csv", 800000, 1000000);
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string current = dbhost({"export", ":SHOP:NAMES.DB"}).out;
    const pid_t child = start({"import", list.string(), ":SHOP:NAMES.DB", "--replace"}, "killed");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1200)(random)));
    ::kill(child, SIGKILL);
    finish(child, "killed");
    const auto killed = std::chrono::steady_clock::now();
    while (lockHeld() && std::chrono::steady_clock::now() - killed < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(3)) << "attempt " << attempt;
    const std::string after = dbhost({"export", ":SHOP:NAMES.DB"}).out;
    if (after != current) {
      EXPECT_NE(after.find("Person 1799999,"), std::string::npos) << "attempt " << attempt << ": half a table";
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 800001) << "attempt " << attempt;
    }
  }
  Connection conn = connect();
  const Result aside = conn.exec(
      "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relkind = 'r' AND c.relname LIKE '\\_dbhost\\_new\\_%'",
      {schema_});
  EXPECT_EQ(aside.text(0, 0), "0");
  EXPECT_FALSE(before.empty());
}

// What a command cannot do on a server alias it says at once, naming the
// alias: a server that is not there, a role without rights, a query that
// mixes stores, and a report; the clean-up removes the tables there.
TEST_F(ServerCommands, RefusalsAndFailuresNameTheAlias) {
  ASSERT_EQ(dbhost({"import", bigList("l.csv", 3).string(), ":SHOP:NAMES.DB"}).status, 0);
  ASSERT_EQ(dbhost({"import", bigList("m.csv", 3).string(), ":SHOP:MAIL.DB"}).status, 0);
  ASSERT_EQ(dbhost({"alias", "DOWN", "postgresql://dbhost_test@/postgres?host=" + dir() + "/nothing&port=1&schema=s"})
                .status,
            0);
  ASSERT_EQ(dbhost({"alias", "NORIGHT", uri("dbhost_noright")}).status, 0);
  ASSERT_EQ(dbhost({"alias", "FOLDER", (root_ / "work").string()}).status, 0);
  const std::string query = file("q.txt", "Query\n\nANSWER: :SHOP:OUT.DB\n\n :FOLDER:NAMES.DB | Name  |\n"
                                          "                  | Check |\n\nEndQuery\n").string();
  ASSERT_EQ(dbhost({"alias", "OTHER", uri("dbhost_test", schema_ + "_other")}).status, 0);
  const std::string twoServers = file("q2.txt", "Query\n\nANSWER: :SHOP:OUT.DB\n\n :OTHER:NAMES.DB | Name  |\n"
                                                "                 | Check |\n\nEndQuery\n").string();
  const std::string noRight = file("q3.txt", "Query\n\nANSWER: :NORIGHT:OUT.DB\n\n :NORIGHT:NAMES.DB | Name  |\n"
                                             "                   | Check |\n\nEndQuery\n").string();
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"unreachable", {"info", ":DOWN:NAMES.DB"}, {"cannot reach the server of alias DOWN"}},
      {"no right", {"export", ":NORIGHT:NAMES.DB"}, {"role dbhost_noright has no right", "alias NORIGHT"}},
      {"no right to write", {"import", bigList("n.csv", 2).string(), ":NORIGHT:NEW.DB"}, {"has no right", "alias NORIGHT"}},
      {"a query mixing a folder and a server", {"query", query},
       {"table :FOLDER:NAMES.DB is in a folder and table :SHOP:OUT.DB in server alias SHOP"}},
      {"a query on two server aliases", {"query", twoServers},
       {"table :OTHER:NAMES.DB is in server alias OTHER and table :SHOP:OUT.DB in server alias SHOP"}},
      {"a query without the right", {"query", noRight}, {"role dbhost_noright has no right", "alias NORIGHT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ran run = dbhost(c.args);
    EXPECT_NE(run.status, 0);
    for (const std::string& said : c.said) EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Segmentation"), std::string::npos);
  }
  EXPECT_EQ(dbhost({"info", ":SHOP:MAIL.DB"}).status, 0);
  // The clean-up takes the mailing's mark with its tables.
  {
    Connection conn = connect();
    ServerWorkMark(conn).write(WriterLock(conn), WorkState::Unfinished, "MAILPREP");
  }
  const Ran wipe = dbhost({"run", "MAILWIPE", "--no-windows", "--set", "workdir=" + uri("dbhost_test")});
  ASSERT_EQ(wipe.status, 0) << wipe.err;
  {
    Connection conn = connect();
    EXPECT_EQ(ServerWorkMark(conn).read().state, WorkState::None);
  }
  EXPECT_NE(wipe.err.find("Removed 1 table from postgresql://"), std::string::npos) << wipe.err;
  EXPECT_NE(dbhost({"info", ":SHOP:MAIL.DB"}).err.find("table MAIL.DB of alias SHOP does not exist"),
            std::string::npos);
  EXPECT_EQ(dbhost({"info", ":SHOP:NAMES.DB"}).status, 0);  // an input, kept

  // An address with a password put in the aliases file by hand is shown nowhere.
  std::ofstream(root_ / "priv" / "aliases", std::ios::app) << "HAND\tStandard\tpostgresql://ann:s3cret@/db?schema=s\n";
  const Ran listed = dbhost({"alias"});
  const Ran used = dbhost({"info", ":HAND:NAMES.DB"});
  EXPECT_NE(listed.out.find("HAND"), std::string::npos) << listed.out;
  EXPECT_NE(used.err.find("holds a password"), std::string::npos) << used.err;
  for (const std::string& text : {listed.out, listed.err, used.out, used.err}) {
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

// The reports print a mailing on a server as they print it from a folder:
// the same text and the same PNG pages. A mark that says the server's run
// did not finish refuses them with the command that runs it again, and a
// table missing there is named with the run that makes it.
TEST_F(ServerCommands, ReportsPrintTheServersTablesAsTheFoldersOnes) {
  ASSERT_NO_FATAL_FAILURE(presortInFolderAndCopyToServer());
  const std::string inFolder = "workdir=" + (root_ / "work").string();
  const std::string onServer = "workdir=" + uri("dbhost_test");
  for (const std::string report : {"MAILSUMM", "MAILLABL"}) {
    SCOPED_TRACE(report);
    const Ran folderText = dbhost({"print", report, "-o", "-", "--set", inFolder});
    ASSERT_EQ(folderText.status, 0) << folderText.err;
    const Ran serverText = dbhost({"print", report, "-o", "-", "--set", onServer});
    ASSERT_EQ(serverText.status, 0) << serverText.err;
    EXPECT_GT(folderText.out.size(), 1000u);
    EXPECT_TRUE(folderText.out == serverText.out);
    std::map<std::string, std::string> pages[2];
    for (int i = 0; i < 2; ++i) {
      const fs::path dir = root_ / (report + (i == 0 ? "-folder" : "-server"));
      fs::create_directories(dir);
      const Ran png = dbhost({"print", report, "--format", "png", "-o", (dir / "page.png").string(), "--set",
                              i == 0 ? inFolder : onServer});
      ASSERT_EQ(png.status, 0) << png.err;
      pages[i] = filesIn(dir);
    }
    EXPECT_FALSE(pages[0].empty());
    EXPECT_TRUE(pages[0] == pages[1]) << pages[0].size() << " pages from the folder, " << pages[1].size()
                                      << " from the server";
  }

  Connection conn = connect();
  ServerWorkMark(conn).write(WriterLock(conn), WorkState::Unfinished, "MAILPREP");
  const std::string place = ServerUri::parse(uri("dbhost_test")).display();
  const Ran unfinished = dbhost({"print", "MAILSUMM", "-o", "-", "--set", onServer});
  EXPECT_NE(unfinished.status, 0);
  EXPECT_NE(unfinished.err.find("print MAILSUMM: the last MAILPREP in " + place +
                                " did not finish: run it again (dbhost run MAILPREP --set 'workdir=" +
                                ServerUri::parse(uri("dbhost_test")).address() + "')"),
            std::string::npos)
      << unfinished.err;
  EXPECT_TRUE(unfinished.out.empty()) << unfinished.out;

  ServerWorkMark(conn).write(WriterLock(conn), WorkState::Finished, "MAILPREP");
  conn.exec("DROP TABLE " + conn.qualified("CAT3.DB"));
  conn.exec("DELETE FROM " + conn.qualified("_dbhost_fields") + " WHERE table_name = 'CAT3.DB'");
  const Ran missing = dbhost({"print", "MAILSUMM", "-o", "-", "--set", onServer});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("print MAILSUMM: table CAT3.DB is not in " + place +
                             ": run `dbhost run MAILPREP` first"),
            std::string::npos)
      << missing.err;
}

// A print stalled at its third table (SUMPOSTG.DB, locked by the test)
// while a whole run replaces the first and the fourth (ZIPCOUNT.DB,
// CATEGORY.DB) and marks itself finished. A run that replaces the first
// first waits for the print, which gives the mailing it began with, whole;
// one that replaces the fourth first swaps it in under the print, which
// then says so. Read table by table, either would print the first run's
// ZIPCOUNT.DB beside the second's CATEGORY.DB.
TEST_F(ServerCommands, APrintDuringAReplacingRunGivesOneMailingWholeOrSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(presortInFolderAndCopyToServer());
  const std::string onServer = "workdir=" + uri("dbhost_test");
  auto mailings = std::array{folderTables(), folderTables()};
  for (const char* name : {"ZIPCOUNT.DB", "CATEGORY.DB"}) {
    auto& rows = mailings[1].at(name).second;
    rows.resize((rows.size() + 1) / 2);
  }
  CommitGroups groups;
  ServerStore writer("SHOP", ServerUri::parse(uri("dbhost_test")), groups);
  auto run = [&](int k, const std::vector<std::string>& order) {
    writer.markWork(WorkState::Unfinished, "MAILPREP");
    for (const std::string& name : order) load(writer, *mailings[k].find(name));
    writer.markWork(WorkState::Finished, "MAILPREP");
  };
  const std::vector<std::string> firstFirst = {"ZIPCOUNT.DB", "CATEGORY.DB"}, fourthFirst = {"CATEGORY.DB", "ZIPCOUNT.DB"};
  std::string texts[2];
  for (int k : {1, 0}) {
    run(k, firstFirst);
    const Ran printed = dbhost({"print", "MAILSUMM", "-o", "-", "--set", onServer});
    ASSERT_EQ(printed.status, 0) << printed.err;
    texts[k] = printed.out;
  }
  ASSERT_NE(texts[0], texts[1]);

  for (const bool replacesReadTableFirst : {true, false}) {
    SCOPED_TRACE(replacesReadTableFirst ? "the first table first" : "the fourth table first");
    run(0, firstFirst);
    Connection stall = connect();
    const std::string third = stall.qualified("SUMPOSTG.DB");
    stall.exec("BEGIN");
    stall.exec("LOCK TABLE " + third + " IN ACCESS EXCLUSIVE MODE");
    const pid_t print = start({"print", "MAILSUMM", "-o", "-", "--set", onServer}, "print");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stall.exec("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = $1::regclass", {third})
               .text(0, 0) == "0") {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the print never reached " << third;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::future<void> replacing =
        std::async(std::launch::async, [&] { run(1, replacesReadTableFirst ? firstFirst : fourthFirst); });
    replacing.wait_for(std::chrono::seconds(2));  // a run that waits for the print goes on after it
    stall.exec("COMMIT");
    const Ran printed = finish(print, "print");
    replacing.get();
    if (replacesReadTableFirst) {
      EXPECT_EQ(printed.status, 0) << printed.err;
      EXPECT_TRUE(printed.out == texts[0]) << "the print mixed two mailings:\n" << printed.out;
    } else {
      EXPECT_NE(printed.status, 0) << "the print mixed two mailings:\n" << printed.out;
      EXPECT_NE(printed.err.find("print MAILSUMM: another command replaced table CATEGORY.DB of alias WORK while "
                                 "this one was reading the alias; run it again when that command has finished"),
                std::string::npos)
          << printed.err;
      EXPECT_TRUE(printed.out.empty()) << printed.out;
    }
  }
}

}  // namespace
}  // namespace dbhost::store::server::testing

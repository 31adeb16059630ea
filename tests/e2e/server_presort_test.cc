// MAILPREP on a schema of the test server, run as the program: the mailing
// it makes there is the one it makes in a folder, table for table and byte
// for byte as exported (its private by-products in the user's scratch
// schema); a failed input check leaves the schema and WORK as they were; a
// run while another command writes in the schema is refused at once.
//
// Each test logs in as a role of its own, so that its scratch schema is its
// own while the tests run side by side.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/server/server_program.h"
#include "store/server/server_work_mark.h"
#include "store/server/writer_lock.h"

namespace dbhost::store::server::testing {
namespace {

namespace fs = std::filesystem;

// The tables a presort leaves for the reports and the user, and those it
// keeps in the private directory.
const std::vector<std::string> kResultTables = {"MAIL.DB",    "ZIPCOUNT.DB", "3DGTZIP.DB", "CATEGORY.DB",
                                                "SUMPOSTG.DB", "NOZIP.DB",   "CAT2.DB",    "CAT3.DB"};
const std::vector<std::string> kPrivateTables = {"ANSWER.DB", "INSERTED.DB", "CHANGED.DB"};

// `pieces` addresses with a Company beside the five address fields: ZIPs
// of a dozen prefixes whose five-digit groups come in many sizes, some
// ZIP+4s with and without the dash, blank Zips and Zips that are no ZIP
// code, names that repeat (so that sorting keeps ties in their order), a
// two-line address and a comma inside a value.
std::string addressList(int pieces) {
  const char* prefixes[] = {"021", "100", "303", "606", "900", "331", "482", "750", "981", "554", "197"};
  const char* noZips[] = {"ABCDE", "1464", " 02134", "2134", "021-34"};
  std::string text = "Name,Company,Address,City,State,Zip\n";
  for (int i = 0; i < pieces; ++i) {
    std::string zip;
    if (i % 97 == 0) {
      zip = "";
    } else if (i % 89 == 0) {
      zip = noZips[(i / 89) % 5];
    } else {
      // One prefix stays small: under zip3_min's default, over a lower one.
      const std::string prefix = i % 100 == 3 ? "059" : prefixes[i % 11];
      // Spread by a multiplicative hash, squared: many small groups, a few large.
      const double spread = static_cast<double>((static_cast<unsigned long long>(i) * 2654435761ULL) % 1000) / 1000;
      const int group = static_cast<int>(spread * spread * 60);
      zip = prefix + (group < 10 ? "0" : "") + std::to_string(group);
      if (i % 7 == 0) zip += "-" + std::to_string(1000 + i % 9000);
      if (i % 11 == 5) zip += std::to_string(2000 + i % 7000);
    }
    const std::string company = i % 4 == 0 ? "" : "\"Firm " + std::to_string(i % 9) + ", Inc.\"";
    const std::string address = i == 101 ? "\"12 Elm St\nApt 3\"" : std::to_string(i % 400) + " Main St";
    text += "Person " + std::to_string(i % 500) + "," + company + "," + address + ",Springfield,MA," + zip + "\n";
  }
  return text;
}

class ServerPresort : public ServerProgramTest {
 protected:
  void SetUp() override {
    ServerProgramTest::SetUp();
    if (IsSkipped()) return;
    role_ = "e2e_" + schema_.substr(2);
    scratch_ = "dbhost_priv_" + role_;
    Connection admin = connect("dbhost_test");
    // A member of the test server's owner, so with its right to make
    // schemas: a grant on the database would race the other tests' grants.
    ensureRole(admin, role_, "LOGIN IN ROLE dbhost_test");
    admin.exec("DROP SCHEMA IF EXISTS " + admin.quoteName(scratch_) + " CASCADE");
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "elsewhere");
    const fs::path list = file("list.csv", addressList(3000));
    file("rate.csv", "FirstClassPresort,NormalRate\n0.290,0.320\n");
    ASSERT_EQ(dbhost({"alias", "SHOP", server()}, "server").status, 0);
    ASSERT_EQ(dbhost({"alias", "SCRATCH", uri(role_, scratch_)}, "server").status, 0);
    for (const auto& [place, priv] : {std::pair{(root_ / "work/").string(), "folder"}, {":SHOP:", "server"}}) {
      importInput(place + "NAMES.DB", list, priv);
      importInput(place + "RATE.DB", root_ / "rate.csv", priv);
    }
  }

  // Imports `csv` as `table` (NAMES.DB or RATE.DB), replacing it: a rate
  // table's rates as numbers.
  void importInput(const std::string& table, const fs::path& csv, const std::string& priv) {
    std::vector<std::string> args = {"import", csv.string(), table, "--replace"};
    if (table.ends_with("RATE.DB")) args.insert(args.end(), {"--type", "FirstClassPresort=N", "--type", "NormalRate=N"});
    const Ran imported = dbhost(args, priv);
    ASSERT_EQ(imported.status, 0) << imported.err;
  }

  std::string server() const { return uri(role_); }

  // MAILPREP on `workdir` with the private directory `priv` and `settings`.
  Ran presort(const std::string& workdir, const std::string& priv, const std::vector<std::string>& settings = {}) {
    std::vector<std::string> args = {"run", "MAILPREP", "--no-windows", "--set", "workdir=" + workdir};
    for (const std::string& setting : settings) {
      args.push_back("--set");
      args.push_back(setting);
    }
    return dbhost(args, priv);
  }

  // The raw export of `table`, as the command line names it.
  std::string exported(const std::string& table, const std::string& priv) {
    const Ran r = dbhost({"export", table, "--raw"}, priv);
    EXPECT_EQ(r.status, 0) << table << ": " << r.err;
    return r.out;
  }

  // The names of the tables of schema `schema`, as the host lists them.
  std::set<std::string> serverTables(const std::string& schema) {
    Connection conn = connect(role_, schema);
    const Result listed = conn.exec("SELECT DISTINCT table_name FROM " + conn.quoteName(schema) + "._dbhost_fields");
    std::set<std::string> names;
    for (int row = 0; row < listed.rows(); ++row) names.insert(std::string(listed.text(row, 0)));
    return names;
  }
  // Every table of the test's schema, exported.
  std::map<std::string, std::string> schemaExported() {
    std::map<std::string, std::string> tables;
    for (const std::string& name : serverTables(schema_)) tables[name] = exported(":SHOP:" + name, "server");
    return tables;
  }
  // Where alias WORK is, as `dbhost alias` lists it for `priv`.
  std::string workAlias(const std::string& priv) {
    const std::string listed = dbhost({"alias"}, priv).out;
    const auto at = listed.find("\nWORK ");
    if (at == std::string::npos) return "";
    const auto end = listed.find('\n', at + 1);
    std::string line = listed.substr(at + 1, end - at - 1);
    return line.substr(line.find_last_of(' ') + 1);
  }

  // The state of the schema's work mark.
  WorkState markState() {
    Connection conn = connect(role_);
    return ServerWorkMark(conn).read().state;
  }

  std::string role_, scratch_;
};

// `text` with every `from` put as `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

TEST_F(ServerPresort, MakesTheMailingItMakesInAFolder) {
  const std::vector<std::vector<std::string>> settings = {{}, {"direct_min=5", "zip3_min=20"}};
  for (const auto& set : settings) {
    SCOPED_TRACE(set.empty() ? "the default minimums" : set[0] + " " + set[1]);
    const Ran onFolder = presort((root_ / "work").string(), "folder", set);
    ASSERT_EQ(onFolder.status, 0) << onFolder.err;
    const Ran onServer = presort(server(), "server", set);
    ASSERT_EQ(onServer.status, 0) << onServer.err;
    // The windows' lines and the closing line, the working directory aside.
    // The address in the closing line is quoted for the shell.
    EXPECT_EQ(replaced(onServer.out, "'" + server() + "'", "WORKDIR"),
              replaced(onFolder.out, fs::canonical(root_ / "work").string(), "WORKDIR"));
    // The advice names NAMES.DB through the alias kept at the address.
    EXPECT_NE(onServer.err.find("(dbhost import LIST.csv :SHOP:NAMES.DB --replace --zip Zip)"), std::string::npos)
        << onServer.err;

    for (const std::string& table : kResultTables) {
      SCOPED_TRACE(table);
      const std::string folder = exported((root_ / "work" / table).string(), "folder");
      EXPECT_GT(std::count(folder.begin(), folder.end(), '\n'), 1);
      EXPECT_EQ(exported(":WORK:" + table, "server"), folder);
    }
    for (const std::string& table : kPrivateTables) {
      SCOPED_TRACE(table);
      EXPECT_EQ(exported(":SCRATCH:" + table, "server"), exported(":PRIV:" + table, "folder"));
    }
    // No temporary table is left on the server that the folder does not keep.
    std::set<std::string> inFolder;
    for (const auto& entry : fs::directory_iterator(root_ / "work")) {
      if (entry.path().extension() == ".DB") inFolder.insert(entry.path().filename().string());
    }
    EXPECT_EQ(serverTables(schema_), inFolder);
    EXPECT_EQ(workAlias("server"), server());
    EXPECT_EQ(markState(), WorkState::Finished);
  }
}

// A failed check of the inputs writes nothing: the schema holds the tables
// it held, each as it was, and WORK stays where it was.
TEST_F(ServerPresort, AFailedInputCheckLeavesTheSchemaAndWork) {
  ASSERT_EQ(presort(server(), "server").status, 0);
  ASSERT_EQ(dbhost({"alias", "WORK", (root_ / "elsewhere").string()}, "server").status, 0);
  struct Case {
    std::string table, csv, said;
  };
  const std::vector<Case> cases = {
      {"RATE.DB", "FirstClassPresort,NormalRate\n", "RATE.DB has no record"},
      {"RATE.DB", "FirstClassPresort,NormalRate\n-0.29,0.32\n", "a rate cannot be negative"},
      {"NAMES.DB", "Name,Address,City,State\nAnn,1 Main St,Springfield,MA\n",
       "NAMES.DB has no field Zip (its fields: Name, Address, City, State): name the columns on import, e.g. dbhost "
       "import LIST.csv :SHOP:NAMES.DB --replace"},
      {"NAMES.DB", "Name,Address,City,State,Zip,Cat\nAnn,1 Main St,Springfield,MA,02134,1\n",
       "NAMES.DB has a field Cat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    importInput(":SHOP:" + c.table, file("bad.csv", c.csv), "server");
    const std::map<std::string, std::string> before = schemaExported();
    const Ran run = presort(server(), "server");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(schemaExported(), before);
    EXPECT_EQ(workAlias("server"), (root_ / "elsewhere").string());
    EXPECT_EQ(markState(), WorkState::Finished);  // the last finished run's
    // The list or the rates as they were, for the next case.
    importInput(":SHOP:" + c.table, root_ / (c.table == "RATE.DB" ? "rate.csv" : "list.csv"), "server");
  }
}

// The command a failed check suggests works when pasted into a shell, for
// a user who keeps no alias at the address: it defines WORK there first.
TEST_F(ServerPresort, TheAdviceOfAFailedCheckCanBePasted) {
  importInput(":SHOP:NAMES.DB", file("nozip.csv", "Name,Address,City,State\nAnn,1 Main St,Springfield,MA\n"), "server");
  const Ran failed = presort(server(), "bare");
  ASSERT_NE(failed.status, 0);
  const std::string advice = "e.g. dbhost alias WORK '" + server() + "' && dbhost import LIST.csv :WORK:NAMES.DB";
  const auto at = failed.err.find(advice);
  ASSERT_NE(at, std::string::npos) << failed.err;
  // Up to the status line's context, which the host adds after the error.
  const std::string command = failed.err.substr(at + 5, failed.err.find(" (during", at) - at - 5);
  EXPECT_EQ(workAlias("bare"), "");

  // The command as pasted, with "dbhost" this build's program on the
  // test's private directory, in a folder that holds LIST.csv.
  fs::create_directories(root_ / "bin");
  file("bin/dbhost", "#!/bin/sh\nexec " + std::string(DBHOST_PROGRAM) + " --priv " + (root_ / "bare").string() +
                         " \"$@\"\n");
  fs::permissions(root_ / "bin/dbhost", fs::perms::owner_all);
  const std::string list = read(root_ / "list.csv");
  file("LIST.csv", "Name,Company,Address,City,State,ZIP Code" + list.substr(list.find('\n')));
  const std::string shell = "cd " + root_.string() + " && export PATH=" + (root_ / "bin").string() +
                            ":$PATH PGPASSFILE=/nonexistent && { " + command + "; } > pasted.out 2>&1";
  ASSERT_EQ(std::system(shell.c_str()), 0) << command << "\n[" << read(root_ / "pasted.out") << "]";
  const Ran again = presort(server(), "bare");
  EXPECT_EQ(again.status, 0) << again.err;
}

// While another command writes in the schema a run is refused at once, as
// on a folder, naming the alias, with nothing written and WORK unmoved.
TEST_F(ServerPresort, ARunWhileAnotherWritesIsRefused) {
  ASSERT_EQ(dbhost({"alias", "WORK", (root_ / "elsewhere").string()}, "server").status, 0);
  Connection other = connect(role_);
  const WriterLock held(other);
  const std::map<std::string, std::string> before = schemaExported();
  const Ran run = presort(server(), "server");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("dbhost: error: another dbhost command is writing in alias WORK (schema " + schema_ +
                         "); try again when it has finished"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(schemaExported(), before);
  EXPECT_EQ(workAlias("server"), (root_ / "elsewhere").string());
  EXPECT_EQ(markState(), WorkState::None);
}

}  // namespace
}  // namespace dbhost::store::server::testing

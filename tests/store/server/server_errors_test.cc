// Failures on the test server in the user's words: naming the alias and
// the table, never showing a password.
#include <cstdlib>

#include <gtest/gtest.h>

#include "pg_test_server.h"
#include "store/server/record_pages.h"
#include "store/server/server_schema.h"
#include "store/server/writer_lock.h"

namespace dbhost::store::server::testing {
namespace {

class ServerErrors : public ServerTest {
 protected:
  // An empty result means that the connection opened. Only a ServerError is turned into text;
  // another kind of exception leaves the helper and fails the test.
  std::string connectError(const std::string& address) {
    try {
      Connection::open(ServerUri::parse(address), "SHOP");
    } catch (const ServerError& e) {
      return e.what();
    }
    return "";
  }
  // libpq reads both variables when it connects, so they must be set before connectError runs.
  // PGPASSWORD is removed when no password is given, because libpq prefers it to the password file
  // and a value from an earlier call would hide the file's.
  std::string withPassword(const std::string& password, const std::string& passfile) {
    if (password.empty()) unsetenv("PGPASSWORD"); else setenv("PGPASSWORD", password.c_str(), 1);
    setenv("PGPASSFILE", passfile.c_str(), 1);
    return connectError(uri("dbhost_pw"));
  }
};

TEST_F(ServerErrors, ConnectingSaysWhatWentWrong) {
  struct Case {
    // The first address fails before a server is reached. The other two reach the server and are
    // turned away, and the message names the role even where the database is the part that
    // differs.
    std::string address, says;
  } cases[] = {
      {"postgresql://dbhost_test@/postgres?host=" + dir() + "/no-such-folder&port=1&schema=s",
       "cannot reach the server of alias SHOP (postgresql://dbhost_test@/postgres?host=" + dir() +
           "/no-such-folder&port=1&schema=s)"},
      {"postgresql://nobody@/postgres?host=" + env_["PGHOST"] + "&port=" + env_["PGPORT"] + "&schema=s",
       "refused to let role nobody connect"},
      {"postgresql://dbhost_test@/no_such_db?host=" + env_["PGHOST"] + "&port=" + env_["PGPORT"] + "&schema=s",
       "refused to let role dbhost_test connect"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(connectError(c.address).find(c.says), std::string::npos) << connectError(c.address);
  }
}

TEST_F(ServerErrors, PasswordsComeFromLibpqsPlacesAndAreNeverShown) {
  // With a password file that does not exist, PGPASSWORD is the source left, so the wrong password
  // is really sent.
  const std::string wrong = withPassword("wrong-secret-4711", "/nonexistent");
  EXPECT_NE(wrong.find("refused role dbhost_pw after its password was sent"), std::string::npos) << wrong;
  EXPECT_NE(wrong.find("[server: "), std::string::npos) << wrong;
  EXPECT_EQ(wrong.find("wrong-secret-4711"), std::string::npos) << wrong;
  const std::string none = withPassword("", "/nonexistent");
  EXPECT_NE(none.find("asks a password for role dbhost_pw and none was found"), std::string::npos) << none;
  // Here the file is the source left, and the empty text means that the connection opened with it.
  EXPECT_EQ(withPassword("", dir() + "/pgpass"), "");
}

TEST_F(ServerErrors, MissingRightsAndTablesNameTheAliasAndTable) {
  {
    // The scope ends the admin's writer lock before the outsider asks for the lock of the same
    // schema; while it was held, that request would be refused.
    Connection admin = connect();
    WriterLock lock(admin);
    ServerSchema(admin).createTable(lock, "MAIL.DB", {{"Zip", FieldType::alpha(5)}}, [](RecordSink&) {});
  }
  Connection outsider = connect("dbhost_noright");
  ServerSchema schema(outsider);
  try {
    schema.fields("MAIL.DB");
    ADD_FAILURE() << "read without the right";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.sqlstate(), "42501");
    EXPECT_NE(std::string(e.what()).find("the role dbhost_noright has no right to do this on table MAIL.DB of alias SHOP"),
              std::string::npos) << e.what();
  }
  // Taken outside the try: the lock itself must succeed without the right, so that the refusal
  // comes from createTable.
  WriterLock lock(outsider);
  try {
    schema.createTable(lock, "NEW.DB", {{"Zip", FieldType::alpha(5)}}, [](RecordSink&) {});
    ADD_FAILURE() << "wrote without the right";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.sqlstate(), "42501") << e.what();
  }

  Connection conn = connect();
  try {
    ServerSchema(conn).fields("NOPE.DB");
    ADD_FAILURE() << "read a missing table";
  } catch (const Error& e) {
    // This message carries no bracketed server text, so it can be compared whole, unlike the one
    // for the dropped table below.
    EXPECT_EQ(std::string(e.what()), "table NOPE.DB of alias SHOP does not exist");
  }
  conn.exec("DROP TABLE " + conn.qualified("MAIL.DB"));
  // The fields are given by hand because the table is already gone. The constructor of RecordPages
  // stands outside the try, so the failure has to come from next.
  const Schema fields{{"Zip", FieldType::alpha(5)}};
  RecordPages pages(conn, "MAIL.DB", fields, 10);
  std::vector<Record> page;
  try {
    pages.next(page);
    ADD_FAILURE() << "read a dropped table";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.sqlstate(), "42P01");
    // Finding the text at 0 means the message starts with it; the server's own words after the
    // bracket are left unchecked.
    EXPECT_EQ(std::string(e.what()).find("table MAIL.DB of alias SHOP does not exist [server: "), 0u) << e.what();
  }
}

}  // namespace
}  // namespace dbhost::store::server::testing

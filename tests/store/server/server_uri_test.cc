#include "store/server/server_uri.h"

#include <gtest/gtest.h>

#include "dbhost/error.h"

namespace dbhost::store::server {
namespace {

std::string errorOf(const std::string& uri) {
  try {
    ServerUri::parse(uri);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(ServerUri, TellsServerAddressesFromFolders) {
  EXPECT_TRUE(ServerUri::isServerUri("postgresql://h/db?schema=s"));
  EXPECT_TRUE(ServerUri::isServerUri("postgres://h/db?schema=s"));
  EXPECT_FALSE(ServerUri::isServerUri("/home/me/postgresql://x"));
  EXPECT_FALSE(ServerUri::isServerUri("mail"));
}

TEST(ServerUri, TakesTheSchemaOutAndGivesTheRestToLibpq) {
  const auto uri = ServerUri::parse("postgres://ann@/shop?host=/run/pg%20x&port=5433&schema=mailing1&sslmode=disable");
  EXPECT_EQ(uri.schema(), "mailing1");
  EXPECT_EQ(uri.keyword("user"), "ann");
  EXPECT_EQ(uri.keyword("host"), "/run/pg x");
  EXPECT_EQ(uri.keyword("port"), "5433");
  EXPECT_EQ(uri.keyword("dbname"), "shop");
  EXPECT_EQ(uri.keyword("sslmode"), "disable");
  EXPECT_EQ(uri.keyword("schema"), "");
  EXPECT_EQ(uri.display(), "postgresql://ann@/shop?host=/run/pg x&port=5433&schema=mailing1");

  const auto tcp = ServerUri::parse("postgresql://bob@db.example:6543/orders?schema=Mail%22ing%201");
  EXPECT_EQ(tcp.schema(), "Mail\"ing 1");
  EXPECT_EQ(tcp.display(), "postgresql://bob@db.example:6543/orders?schema=Mail\"ing 1");
  EXPECT_EQ(tcp.role(), "");

  // The role to act as is the host's own too, and shown.
  const auto team = ServerUri::parse("postgresql://bob@db.example/orders?role=mail%20team&schema=s&sslmode=require");
  EXPECT_EQ(team.role(), "mail team");
  EXPECT_EQ(team.keyword("role"), "");
  EXPECT_EQ(team.keyword("sslmode"), "require");
  EXPECT_EQ(team.display(), "postgresql://bob@db.example/orders?schema=s&role=mail team");
  EXPECT_NE(errorOf("postgresql://bob@h/db?schema=s&role=a&role=b").find("names its role twice"), std::string::npos);
  EXPECT_NE(errorOf("postgresql://bob@h/db?schema=s&role=").find("the role has no name"), std::string::npos);
}

// The address shown names the same place when given again, whatever
// the names hold.
TEST(ServerUri, TheAddressShownReadsBackAsTheSamePlace) {
  const char* addresses[] = {
      "postgresql://ann@/shop?host=/run/pg%26x&port=5433&schema=a%26b%3Dc%25d%23e",
      "postgresql://o%40dd%3Auser@db.example:6543/my%2Fdb%3F?schema=s&role=team%26co",
      "postgresql://ann@[::1]:5432/shop?schema=s",
      "postgresql://ann@/shop?host=/run/pg%20x&schema=Mail%22ing%201",
  };
  for (const char* address : addresses) {
    const auto uri = ServerUri::parse(address);
    const auto again = ServerUri::parse(uri.display());
    EXPECT_EQ(again.schema(), uri.schema()) << address << " shown as " << uri.display();
    EXPECT_EQ(again.role(), uri.role()) << address << " shown as " << uri.display();
    for (const char* key : {"user", "host", "port", "dbname"}) {
      EXPECT_EQ(again.keyword(key), uri.keyword(key)) << key << " of " << address << " shown as " << uri.display();
    }
  }
  EXPECT_EQ(ServerUri::parse(addresses[0]).schema(), "a&b=c%d#e");
}

// A command pasted from a message connects as the alias does: with the
// address's other settings (a server's certificate checked, say), but
// never with a key's passphrase, which libpq asks for instead.
TEST(ServerUri, TheAddressForCommandsKeepsTheConnectionsSettings) {
  const auto uri = ServerUri::parse(
      "postgresql://ann@db.example/shop?sslmode=verify-full&sslrootcert=/etc/ca%26.pem&schema=s"
      "&sslpassword=hunter2&connect_timeout=5");
  const std::string address = uri.address();
  EXPECT_EQ(uri.display(), "postgresql://ann@db.example/shop?schema=s");
  EXPECT_EQ(address.find("hunter2"), std::string::npos) << address;
  const auto again = ServerUri::parse(address);
  EXPECT_EQ(again.schema(), "s");
  for (const auto& [key, value] : uri.keywords()) {
    EXPECT_EQ(again.keyword(key), key == "sslpassword" ? "" : value) << key << " in " << address;
  }
  EXPECT_EQ(again.keyword("sslrootcert"), "/etc/ca&.pem");
  EXPECT_EQ(again.keywords().size() + 1, uri.keywords().size()) << address;
}

TEST(ServerUri, RefusesPasswordsSayingWhereTheyGo) {
  for (const std::string uri : {"postgresql://ann:s3cret@host/db?schema=s", "postgresql://ann@host/db?password=s3cret&schema=s",
                                "postgresql://ann@host/db?schema=s&pass%77ord=s3cret"}) {
    const std::string message = errorOf(uri);
    EXPECT_NE(message.find("holds a password"), std::string::npos) << uri;
    EXPECT_NE(message.find("~/.pgpass"), std::string::npos) << uri;
    EXPECT_NE(message.find("PGPASSWORD"), std::string::npos) << uri;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << uri;
  }
}

TEST(ServerUri, RefusesSchemasThatCannotBeOne) {
  struct Case {
    std::string uri, says;
  } cases[] = {
      {"postgresql://host/db", "names no schema"},
      {"postgresql://host/db?schema=", "has no name"},
      {"postgresql://host/db?schema=a&schema=b", "twice"},
      {"postgresql://host/db?schema=pg_catalog", "keeps for itself"},
      {"postgresql://host/db?schema=PG_temp", "keeps for itself"},
      {"postgresql://host/db?schema=information_schema", "keeps for itself"},
      {"postgresql://host/db?schema=" + std::string(64, 'x'), "longer than the server's 63 bytes"},
      {"postgresql://host/db?schema=a%0Ab", "control character"},
      {"postgresql://host/db?schema=%FF", "not UTF-8"},
      {"postgresql://host/db?schema=a%2", "broken %-escape"},
      {"postgresql://host/db?schema=s&colour=red", "not one the server's library reads"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(errorOf(c.uri).find(c.says), std::string::npos) << c.uri << " -> " << errorOf(c.uri);
  }
  EXPECT_EQ(errorOf("postgresql://host/db?schema=" + std::string(63, 'x')), "");
}

}  // namespace
}  // namespace dbhost::store::server

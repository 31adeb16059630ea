// A team sharing one mailing on a server: members log in as roles of their
// own and act as the team's role (the address's `role`), so that the tables
// one member's presort makes, the others may replace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/server/server_program.h"

namespace dbhost::store::server::testing {
namespace {

class ServerTeam : public ServerProgramTest {
 protected:
  void SetUp() override {
    ServerProgramTest::SetUp();
    if (IsSkipped()) return;
    // Roles of this test's own: the team (a member of the server's owner, so
    // with its right to make schemas) and two members who log in.
    const std::string tag = schema_.substr(2, 24);  // short: the scratch schema adds 12 bytes to a name
    team_ = "team_" + tag, ann_ = "ann_" + tag, bob_ = "bob_" + tag;
    Connection admin = connect("dbhost_test");
    for (const auto& [role, how] : {std::pair{team_, std::string("NOLOGIN IN ROLE dbhost_test")},
                                    {ann_, "LOGIN IN ROLE " + admin.quoteName(team_)},
                                    {bob_, "LOGIN IN ROLE " + admin.quoteName(team_)}}) {
      ensureRole(admin, role, how);
    }
    file("rate.csv", "FirstClassPresort,NormalRate\n0.290,0.320\n");
  }

  // The address of the test's schema for `user`, acting as `role` when given.
  std::string address(const std::string& user, const std::string& role = "") const {
    return uri(user) + (role.empty() ? "" : "&role=" + uriEscaped(role));
  }
  // The presort of the sample list on the test's schema by `user`, as `role`.
  Ran presort(const std::string& user, const std::string& role) {
    const std::string work = address(user, role);
    for (const std::vector<std::string>& import :
         {std::vector<std::string>{"import", DBHOST_EXAMPLES "/names.csv", ":WORK:NAMES.DB", "--replace"},
          {"import", (root_ / "rate.csv").string(), ":WORK:RATE.DB", "--replace", "--type", "FirstClassPresort=N",
           "--type", "NormalRate=N"}}) {
      EXPECT_EQ(dbhost({"alias", "WORK", work}, user).status, 0);
      const Ran ran = dbhost(import, user);
      if (ran.status != 0) return ran;
    }
    return dbhost({"run", "MAILPREP", "--no-windows", "--set", "workdir=" + work}, user);
  }

  std::string team_, ann_, bob_;
};

TEST_F(ServerTeam, MembersActingAsTheTeamReplaceEachOthersMailing) {
  const Ran byAnn = presort(ann_, team_);
  ASSERT_EQ(byAnn.status, 0) << byAnn.err;
  const Ran byBob = presort(bob_, team_);
  ASSERT_EQ(byBob.status, 0) << byBob.err;
  const auto mailing = [](const std::string& out) { return out.substr(0, out.find("; tables in")); };
  EXPECT_EQ(mailing(byBob.out), mailing(byAnn.out));
  // Every table of the schema belongs to the team, none to a member.
  Connection admin = connect("dbhost_test");
  const Result owners = admin.exec("SELECT DISTINCT tableowner FROM pg_tables WHERE schemaname = $1", {schema_});
  ASSERT_EQ(owners.rows(), 1);
  EXPECT_EQ(owners.text(0, 0), team_);
  const Ran summary = dbhost({"print", "MAILSUMM", "-o", "-", "--set", "workdir=" + address(ann_, team_)}, ann_);
  EXPECT_EQ(summary.status, 0) << summary.err;
}

TEST_F(ServerTeam, WithoutTheTeamRoleAMemberCannotReplaceAnothersTables) {
  const Ran byAnn = presort(ann_, "");
  ASSERT_EQ(byAnn.status, 0) << byAnn.err;
  const Ran byBob = presort(bob_, "");
  EXPECT_NE(byBob.status, 0);
  EXPECT_NE(byBob.err.find("the role " + bob_ + " has no right"), std::string::npos) << byBob.err;
}

TEST_F(ServerTeam, ARoleTheLoginMayNotActAsIsRefusedInTheUsersWords) {
  for (const std::string& role : {std::string("dbhost_noright"), std::string("no_such_role")}) {
    SCOPED_TRACE(role);
    ASSERT_EQ(dbhost({"alias", "SHOP", address(ann_, role)}, ann_).status, 0);
    const Ran refused = dbhost({"import", DBHOST_EXAMPLES "/names.csv", ":SHOP:NAMES.DB", "--replace"}, ann_);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("the role " + ann_ + " may not act as role " + role), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace dbhost::store::server::testing

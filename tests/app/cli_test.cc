// The command line as a user meets it: listing the aliases, and printing
// the summary of another directory's mailing for one command.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace dbhost::hostile {
namespace {

namespace fs = std::filesystem;

TEST(Cli, AliasWithoutANameListsTheAliases) {
  Sandbox box;
  const RunResult list = box.run({"alias"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The paths are compared in canonical form, so a sandbox reached through a symbolic link still
  // matches the listing.
  EXPECT_NE(list.out.find("PRIV  Standard  " + fs::canonical(box.priv()).string() + "\n"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("WORK  Standard  " + fs::canonical(box.work()).string() + "\n"), std::string::npos)
      << list.out;
  // A name without a directory is neither a listing nor a change: it must fail and say what is
  // lacking.
  const RunResult half = box.run({"alias", "OTHER"});
  EXPECT_NE(half.exitCode, 0);
  EXPECT_NE(half.err.find("give the directory too"), std::string::npos) << half.err;
}

TEST(Cli, PrintSetWorkdirPrintsThatMailingForThisCommandOnly) {
  Sandbox box;
  // The presort has to run before WORK is moved, so that {W} holds the tables the later print
  // reads.
  box.mustRun({"run", "MAILPREP", "--set", "workdir={W}", "--no-windows"});
  box.mustRun({"alias", "WORK", "{F}"});  // another mailing's directory, not yet presorted
  // This failure shows that WORK now leads to the unpresorted {F}, so the success below can come
  // only from --set.
  const RunResult plain = box.run({"print", "MAILSUMM", "-o", "{F}/plain.pdf"});
  EXPECT_NE(plain.exitCode, 0);
  EXPECT_NE(plain.err.find("run `dbhost run MAILPREP` first"), std::string::npos) << plain.err;

  const RunResult set = box.run({"print", "MAILSUMM", "--set", "workdir={W}", "-o", "{F}/sum.pdf"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(Sandbox::read(box.files() / "sum.pdf").substr(0, 5), "%PDF-");
  // WORK must still name {F} after the print, as --set may not alter the kept alias.
  const RunResult list = box.run({"alias"});
  EXPECT_NE(list.out.find("WORK  Standard  " + fs::canonical(box.files()).string() + "\n"), std::string::npos)
      << "the kept alias changed: " << list.out;

  // A directory that does not exist gets its own message, not the advice to run MAILPREP.
  const RunResult missing = box.run({"print", "MAILSUMM", "--set", "workdir={F}/none", "-o", "{F}/x.pdf"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("there is no such directory"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace dbhost::hostile

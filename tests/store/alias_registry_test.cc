// Aliases kept in the private directory across registries (commands).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbhost/error.h"
#include "file/faulty_file_system.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

// Checks how aliases are defined, saved and found, and how the catalog turns table names into
// files with them. Most registry tests add through one AliasRegistry and then build another on the
// same private directory, since only a new one shows what reached the aliases file. Others compare
// the bytes of that file or list the directory, to catch a needless write or a leftover temporary.
// The catalog tests at the end resolve names through aliases, the default alias and plain paths,
// and check what the errors tell the user.
TEST(AliasRegistry, AliasesPersistAndAreFoundWithoutRegardToCase) {
  ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  // What a save killed before its rename left: it goes with the next save.
  const pid_t dead = ::fork();
  // _exit ends the child at once, without running the test program's own cleanup a second time.
  // Once the parent has waited for it, the pid belongs to a finished process.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  fs::create_directories(scratch.path() / "priv");
  // The name carries the finished process's pid, which marks the file as abandoned; the directory
  // listing below fails if it is still there.
  writeBytes(scratch.path() / "priv" / (".aliases." + std::to_string(dead) + ".7.tmp"), "half");
  {
    AliasRegistry first(scratch.path() / "priv");
    first.add("Work", "standard", scratch.path() / "a");
    first.add("OTHER", "Standard", scratch.path() / "b");
    first.add("work", "STANDARD", scratch.path() / "b");  // redefined
  }
  AliasRegistry later(scratch.path() / "priv");
  EXPECT_EQ(later.find("WORK"), fs::canonical(scratch.path() / "b"));
  EXPECT_EQ(later.find("other"), fs::canonical(scratch.path() / "b"));
  EXPECT_EQ(later.find("nope"), std::nullopt);
  // priv is found though nobody added it: it names the private directory itself.
  EXPECT_EQ(later.find("priv"), fs::canonical(scratch.path() / "priv"));

  // One line per alias, NAME\tTYPE\tPATH, and no temporary file left.
  const std::string text = readBytes(scratch.path() / "priv" / "aliases");
  // WORK was redefined last but keeps its first place, so a redefinition replaces the line and
  // does not append one. Names are written in upper case and the type as Standard, however they
  // were given.
  EXPECT_EQ(text, "WORK\tStandard\t" + fs::canonical(scratch.path() / "b").string() + "\nOTHER\tStandard\t" +
                      fs::canonical(scratch.path() / "b").string() + "\n");
  for (const auto& e : fs::directory_iterator(scratch.path() / "priv")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "aliases" || name == ".aliases.lock") << name;
  }
}

// A command reads the aliases when it starts: what another command defines
// later never reaches it, and its own definitions keep the other's.
TEST(AliasRegistry, ARunningCommandKeepsTheAliasesItStartedWith) {
  ScratchDir scratch;
  for (const char* d : {"w1", "w2", "w3"}) fs::create_directories(scratch.path() / d);
  const fs::path priv = scratch.path() / "priv";
  AliasRegistry first(priv);
  first.add("WORK", "Standard", scratch.path() / "w1");
  AliasRegistry second(priv);
  second.add("WORK", "Standard", scratch.path() / "w2");
  second.add("OTHER", "Standard", scratch.path() / "w2");
  // Still w1, though the file says w2 by now: find answers from what this registry read at its
  // start.
  EXPECT_EQ(first.find("WORK"), fs::canonical(scratch.path() / "w1"));
  EXPECT_EQ(first.find("OTHER"), std::nullopt);
  // This registry still holds WORK as w1 and knows no OTHER. Writing out its own list would undo
  // the second's work, so add has to merge MORE into what the file holds now.
  first.add("MORE", "Standard", scratch.path() / "w3");
  AliasRegistry later(priv);
  EXPECT_EQ(later.find("WORK"), fs::canonical(scratch.path() / "w2"));
  EXPECT_EQ(later.find("OTHER"), fs::canonical(scratch.path() / "w2"));
  EXPECT_EQ(later.find("MORE"), fs::canonical(scratch.path() / "w3"));
}

// Commands that define aliases at once lose none of each other's.
TEST(AliasRegistry, SimultaneousDefinitionsAreAllKept) {
  ScratchDir scratch;
  const fs::path priv = scratch.path() / "priv";
  AliasRegistry made(priv);
  constexpr int kProcesses = 6, kEach = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        for (int i = 0; i < kEach; ++i) {
          // A new registry for each alias, so every definition reads and saves the file again: 6
          // processes times 15 make 90 competing saves, under names that never repeat (A0_0 to
          // A5_14).
          AliasRegistry(priv).add("A" + std::to_string(p) + "_" + std::to_string(i), "Standard", scratch.path());
        }
      } catch (const std::exception&) {
        // A failed expectation in a child would not reach the parent's results, so an error
        // travels back as the exit code.
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WIFEXITED comes first because the exit code means something only when the child was not
    // ended by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  AliasRegistry after(priv);
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_TRUE(after.find("A" + std::to_string(p) + "_" + std::to_string(i))) << p << "_" << i;
    }
  }
}

// Links planted in the private directory where the registry writes are
// never followed: the file they point at stays as it was.
TEST(AliasRegistry, PlantedLinksAreNotFollowed) {
  const struct {
    std::string planted;  // the name in PRIV made a link to the victim
    std::string error;    // "" when the alias is saved all the same
  } cases[] = {
      {".aliases." + std::to_string(::getpid()) + ".tmp", ""},
      {".aliases.lock", "symbolic link"},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const fs::path priv = scratch.path() / "priv";
    // Built before the link is planted: the test makes no private directory itself, so the
    // registry has to have made it by now.
    AliasRegistry registry(priv);
    const fs::path victim = scratch.path() / "victim";
    writeBytes(victim, "precious");
    fs::create_symlink(victim, priv / c.planted);
    try {
      registry.add("WORK", "Standard", scratch.path());
      // Reached when add succeeds, which is right only for the temporary name; for the lock file
      // the non-empty error text makes this fail.
      EXPECT_EQ(c.error, "") << c.planted;
      EXPECT_EQ(AliasRegistry(priv).find("WORK"), fs::canonical(scratch.path())) << c.planted;
    } catch (const Error& e) {
      EXPECT_NE(c.error, "") << c.planted << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(victim), "precious") << c.planted;
    // Holds in both cases: a refused add leaves no aliases file at all, and a missing file is not
    // a link.
    EXPECT_FALSE(fs::is_symlink(priv / "aliases")) << c.planted;
  }
}

TEST(AliasRegistry, DefiningAnAliasAsItStandsWritesNothing) {
  ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  AliasRegistry registry(scratch.path() / "priv");
  registry.add("WORK", "Standard", scratch.path() / "a");
  const fs::path file = scratch.path() / "priv" / "aliases";
  // Replaced by something that is not an alias file: a rewrite would show.
  writeBytes(file, readBytes(file) + "# kept\n");
  // Another case and a trailing "." still mean the alias as it stands, so the comparison has to be
  // made on the normalized name and directory.
  registry.add("work", "Standard", scratch.path() / "a" / ".");
  EXPECT_NE(readBytes(file).find("# kept"), std::string::npos);
  EXPECT_EQ(registry.find("WORK"), fs::canonical(scratch.path() / "a"));
}

// A save that fails keeps the aliases file as it was, leaves no temporary
// and says why; the registry does not take the alias either.
TEST(AliasRegistry, AFailedSaveKeepsTheAliasesFile) {
  ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  const fs::path priv = scratch.path() / "priv";
  // Saved through the ordinary file system, so each faulty round starts from the same good file.
  AliasRegistry(priv).add("WORK", "Standard", scratch.path() / "a");
  const std::string before = readBytes(priv / "aliases");
  // One fault per round, each at the first write, sync or rename, so the save is broken off at
  // three different stages.
  for (const file::Faults faults : {file::Faults{.failWriteAt = 1}, file::Faults{.failSyncAt = 1},
                                    file::Faults{.failRenameAt = 1}}) {
    // Declared before the registry that uses it, and so destroyed after it.
    file::FaultyFileSystem files(faults);
    AliasRegistry registry(priv, files);
    try {
      registry.add("WORK", "Standard", scratch.path() / "b");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The message names the aliases file the user knows, not the temporary one.
      EXPECT_NE(std::string(e.what()).find("alias WORK: not saved: cannot write " + (priv / "aliases").string()),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(registry.find("WORK"), fs::canonical(scratch.path() / "a"));
    EXPECT_EQ(readBytes(priv / "aliases"), before);
    for (const auto& e : fs::directory_iterator(priv)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "aliases" || name == ".aliases.lock") << name;
    }
  }
}

TEST(AliasRegistry, RejectsBadTypeMissingDirectoryBadNameAndPriv) {
  ScratchDir scratch;
  AliasRegistry aliases(scratch.path() / "priv");
  const struct {
    // Each case breaks one rule and keeps the rest valid, so the fragment in says shows which
    // check refused it.
    std::string name, type;
    fs::path dir;
    std::string says;
  } cases[] = {
      {"WORK", "Network", scratch.path(), "alias type \"Network\" is unknown"},
      {"WORK", "Standard", scratch.path() / "missing",
       "alias WORK: the directory " + (scratch.path() / "missing").string() + " does not exist: make it"},
      {"W K", "Standard", scratch.path(), "must be 1 to 32 letters"},
      {"priv", "Standard", scratch.path(), "private directory"},
  };
  for (const auto& c : cases) {
    try {
      aliases.add(c.name, c.type, c.dir);
      ADD_FAILURE() << c.name << " " << c.type << " " << c.dir;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // The text is meant for a user of the command, so it must not name an internal function.
      EXPECT_EQ(std::string(e.what()).find("addAlias"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(aliases.find("WORK"), std::nullopt);
  // Nothing was ever saved, so a refusal comes before the file is made.
  EXPECT_FALSE(fs::exists(scratch.path() / "priv" / "aliases"));
}

TEST_F(StoreTest, ResolveUsesAliasesAndDefaultAlias) {
  EXPECT_EQ(fileOf(catalog().resolve(":work:mail.db")), fs::canonical(work()) / "MAIL.DB");
  // With neither alias nor extension, the name falls to the work directory and gets .DB.
  EXPECT_EQ(fileOf(catalog().resolve("mail")), fs::canonical(work()) / "MAIL.DB");
  EXPECT_EQ(fileOf(catalog().resolve(":PRIV:changed.db")), aliases().privDir() / "CHANGED.DB");
  try {
    catalog().resolve(":NOPE:MAIL.DB");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("alias NOPE is not defined: define it with `dbhost alias NOPE DIR`"),
              std::string::npos)
        << e.what();
  }
  // isTable never throws for an undefined alias.
  EXPECT_FALSE(catalog().isTable(":NOPE:MAIL.DB"));
  // The same name resolved above, so resolving a name does not prove that a table is there.
  EXPECT_FALSE(catalog().isTable(":WORK:MAIL.DB"));
}

// A table given by its path is named in upper case, and an existing file is
// found whatever the case of its name.
TEST_F(StoreTest, APathNamesItsTableInUpperCaseAndFindsItInAnyCase) {
  fs::create_directories(work() / "lower");
  // Lower case on disk, so the last two cases must return names.db as it is spelled there and not
  // NAMES.DB.
  writeBytes(work() / "lower" / "names.db", "");
  writeBytes(work() / "RATE.DB", "");
  const struct {
    std::string given;
    fs::path found;
  } cases[] = {
      {"x/names.db", "x/NAMES.DB"},
      {"names.db", "NAMES.DB"},
      {(work() / "rate.db").string(), work() / "RATE.DB"},
      {(work() / "lower" / "NAMES.db").string(), work() / "lower" / "names.db"},
      {(work() / "lower" / "names.db").string(), work() / "lower" / "names.db"},
  };
  for (const auto& c : cases) {
    // With allowPath, a bare names.db stays a relative path and becomes NAMES.DB, not a file in
    // the directory of WORK.
    EXPECT_EQ(fileOf(catalog().resolve(c.given, "WORK", /*allowPath=*/true)), c.found) << c.given;
  }
}

TEST(Catalog, AnUndefinedWorkAliasSaysHowToDefineIt) {
  ScratchDir scratch;
  AliasRegistry aliases(scratch.path() / "priv");
  Catalog catalog(aliases);
  try {
    // A name without an alias needs WORK, which this empty registry lacks. The error differs from
    // the one for other aliases: it offers a run command as well as the alias command.
    catalog.resolve("MAIL.DB");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("alias WORK is not defined: run `dbhost run MAILPREP"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("`dbhost alias WORK DIR`"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace dbhost::store::testing

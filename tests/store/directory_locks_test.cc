// One writer per directory: a second process cannot write (or read) while
// the first holds the lock; the same process never conflicts with itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dbhost/error.h"
#include "store/directory_locks.h"
#include "store_fixture.h"

namespace dbhost::store::testing {
namespace {

// What a fresh process gets when it tries `operation` on `dir` (0 taken,
// 1 refused with the "another dbhost command" message, 2 other error).
int inChild(const fs::path& dir, bool write) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      DirectoryLocks locks;
      if (write) {
        locks.forWrite(dir);
      } else {
        locks.forRead(dir);
      }
    } catch (const Error& e) {
      code = std::string(e.what()).find("another dbhost command") != std::string::npos ? 1 : 2;
    }
    ::_exit(code);  // leaves the parent's inherited locks alone
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(DirectoryLocks, WriterExcludesOtherProcessesButNotItself) {
  ScratchDir dir;
  DirectoryLocks locks;
  locks.forWrite(dir.path());
  locks.forWrite(dir.path());  // held: reused
  locks.forRead(dir.path());   // the same process can read what it writes
  EXPECT_EQ(inChild(dir.path(), /*write=*/true), 1);
  EXPECT_EQ(inChild(dir.path(), /*write=*/false), 1);
  locks.releaseAll();
  EXPECT_EQ(inChild(dir.path(), /*write=*/true), 0);
}

int exitOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// What `locks` gets asking for `dir`, coded as inChild's result.
int attempt(DirectoryLocks& locks, const fs::path& dir, bool write) {
  try {
    if (write) {
      locks.forWrite(dir);
    } else {
      locks.forRead(dir);
    }
    return 0;
  } catch (const Error& e) {
    return std::string(e.what()).find("another dbhost command") != std::string::npos ? 1 : 2;
  }
}

TEST(DirectoryLocks, AWriterWaitsForReadersAndAReaderUpgradesOnItsOwnDescriptor) {
  ScratchDir dir;
  // The reader is a process of its own: a child forked here would keep
  // this process's lock alive through the descriptor it inherits.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t reader = ::fork();
  if (reader == 0) {
    DirectoryLocks locks;
    locks.forRead(dir.path());
    char c = 'r';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(inChild(dir.path(), /*write=*/false), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    DirectoryLocks other;
    ::_exit(attempt(other, dir.path(), /*write=*/true));
  }
  ::usleep(300 * 1000);
  EXPECT_EQ(::waitpid(writer, nullptr, WNOHANG), 0) << "the writer did not wait for the reader";
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  EXPECT_EQ(exitOf(reader), 0);
  EXPECT_EQ(exitOf(writer), 0);

  DirectoryLocks locks;
  locks.forRead(dir.path());
  locks.forWrite(dir.path());  // upgrade: no conflict with its own shared lock
  EXPECT_EQ(inChild(dir.path(), /*write=*/false), 1);
}

// Two commands that read a directory and then both ask to write it: the
// first to ask gets it, the other is refused at once.
TEST(DirectoryLocks, TheFirstOfTwoReadersToAskForWritingWins) {
  ScratchDir dir;
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const auto reader = [&](int delayMs) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      DirectoryLocks locks;
      locks.forRead(dir.path());
      char c = 'r';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::usleep(delayMs * 1000);
      ::_exit(attempt(locks, dir.path(), /*write=*/true));
    }
    return pid;
  };
  const pid_t first = reader(0);
  const pid_t second = reader(150);
  char c[2];
  ASSERT_EQ(::read(ready[0], c, 1), 1);
  ASSERT_EQ(::read(ready[0], c + 1, 1), 1);
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  EXPECT_EQ(exitOf(first), 0);
  EXPECT_EQ(exitOf(second), 1);
}

// What a lock file or its folder can be, and what each lock then does: a
// read-only folder is read without a lock file, a missing one and a lock
// file that is a link are named, and nothing is made through a link.
TEST(DirectoryLocks, LockFilesThatCannotBeUsedAreNamedAndNeverFollowed) {
  ScratchDir scratch;
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const fs::path readOnly = scratch.path() / "readonly";
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const fs::path linked = scratch.path() / "linked";
  const fs::path dangling = scratch.path() / "dangling";
  fs::create_directories(linked);
  fs::create_directories(dangling);
  writeBytes(scratch.path() / "victim", "precious");
  fs::create_symlink(scratch.path() / "victim", linked / ".dbhost.lock");
  fs::create_symlink(scratch.path() / "made", dangling / ".dbhost.lock");

  const struct {
    fs::path dir;
    bool write;
    bool ordinaryUser;
    std::string result;  // "ok", or a part of the error
  } cases[] = {
      {readOnly, false, true, "ok"},
      {readOnly, true, true, "cannot write in the folder " + readOnly.string() + ": Permission denied"},
      {scratch.path() / "none", false, false, "the folder " + (scratch.path() / "none").string() + " does not exist"},
      {scratch.path() / "none", true, false, "does not exist"},
      {linked, false, false, "is a symbolic link"},
      {linked, true, false, "is a symbolic link"},
      {dangling, true, false, "is a symbolic link"},
  };
  for (const auto& c : cases) {
    const std::string result = inChildAs(c.ordinaryUser, [&] {
      try {
        DirectoryLocks locks;
        if (c.write) {
          locks.forWrite(c.dir);
        } else {
          locks.forRead(c.dir);
        }
        return std::string("ok");
      } catch (const Error& e) {
        return std::string(e.what());
      }
    });
    EXPECT_NE(result.find(c.result), std::string::npos) << c.dir << (c.write ? " write: " : " read: ") << result;
  }
  EXPECT_FALSE(fs::exists(readOnly / ".dbhost.lock"));
  EXPECT_EQ(readBytes(scratch.path() / "victim"), "precious");
  EXPECT_FALSE(fs::exists(scratch.path() / "made"));
}

TEST_F(StoreTest, CatalogWritesAreRefusedWhileAnotherProcessWrites) {
  const auto file = makeTable("MAIL.DB", addressSchema(), {{"Ann", "1", "1"}});
  catalog().locks().releaseAll();
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    DirectoryLocks other;
    other.forWrite(work());
    char c = 'x';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const std::string before = readBytes(file);
  for (auto op : {+[](Catalog& cat, const fs::path& f) { cat.sort(cat.locationOfFile(f), {"Name"}); },
                  +[](Catalog& cat, const fs::path& f) { cat.create(cat.locationOfFile(f), addressSchema()); },
                  +[](Catalog& cat, const fs::path& f) { cat.remove(cat.locationOfFile(f)); }}) {
    try {
      op(catalog(), file);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("another dbhost command"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(readBytes(file), before);
  (void)!::write(done[1], &c, 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  catalog().sort(catalog().locationOfFile(file), {"Name"});  // free again
}

}  // namespace
}  // namespace dbhost::store::testing

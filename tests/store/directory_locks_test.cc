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

TEST(DirectoryLocks, ReadersShareAndAReaderUpgradesOnItsOwnDescriptor) {
  ScratchDir dir;
  DirectoryLocks locks;
  locks.forRead(dir.path());
  EXPECT_EQ(inChild(dir.path(), /*write=*/false), 0);
  EXPECT_EQ(inChild(dir.path(), /*write=*/true), 1);
  locks.forWrite(dir.path());  // upgrade: no conflict with its own shared lock
  EXPECT_EQ(inChild(dir.path(), /*write=*/false), 1);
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
  for (auto op : {+[](Catalog& cat, const fs::path& f) { cat.sort(f, {"Name"}); },
                  +[](Catalog& cat, const fs::path& f) { cat.create(f, addressSchema()); },
                  +[](Catalog& cat, const fs::path& f) { cat.remove(f); }}) {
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
  catalog().sort(file, {"Name"});  // free again
}

}  // namespace
}  // namespace dbhost::store::testing

// The temporaries beside a target: named by their process, and removed only
// once that process is gone and nobody holds their lock.
#include "file/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "file/staged_file.h"
#include "file/staged_file_set.h"

namespace dbhost::file {
namespace {

namespace fs = std::filesystem;

class Temporaries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("temporaries_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  // A child that makes a temporary beside lab.pdf, writes to it, tells the
  // parent through `ready` and then waits for a byte on `go`: 'c' closes the
  // temporary first (as a PNG page waiting for its rename), anything else
  // keeps it open. It ends without removing it, as a killed writer does.
  pid_t writer(int ready, int go) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto out = realFileSystem().createBeside(dir_ / "lab.pdf");
    out->writeAll("partial");
    char byte = 0;
    if (::write(ready, "r", 1) != 1 || ::read(go, &byte, 1) != 1) ::_exit(1);
    if (byte == 'c') {
      out->close();
      if (::write(ready, "r", 1) != 1 || ::read(go, &byte, 1) != 1) ::_exit(1);
    }
    ::_exit(0);
  }

  fs::path dir_;
};

TEST_F(Temporaries, TheNameSaysWhichProcessWroteIt) {
  const TemporaryOwner self = thisProcess();
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_NE(self.start, 0u);
  const std::string name = temporaryName("/x/lab.2024.pdf", self, "Ab3dE9xZ");
  EXPECT_EQ(name, ".lab.2024.pdf." + std::to_string(self.pid) + "-" + std::to_string(self.start) + ".Ab3dE9xZ.tmp");
  const auto owner = temporaryOwner(name);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->pid, self.pid);
  EXPECT_EQ(owner->start, self.start);
  EXPECT_TRUE(ownerIsAlive(*owner));
  for (const char* other : {".lab.pdf.Ab3dE9xZ.tmp", "lab.pdf.1-2.x.tmp", ".1-2.x.tmp", ".lab.pdf.-5-2.x.tmp",
                            ".lab.pdf.12-2.x.partial", "notes.tmp"}) {
    EXPECT_FALSE(temporaryOwner(other)) << other;
  }
}

TEST_F(Temporaries, OnlyTheDeadWritersTemporariesGo) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  char byte = 0;
  // A writer that is still writing and one that was killed.
  const pid_t writing = writer(ready[1], go[0]);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const pid_t killed = writer(ready[1], go[0]);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  // This process's own, open.
  StagedFile own(realFileSystem(), dir_ / "lab.pdf");
  ASSERT_EQ(names().size(), 3u);
  EXPECT_EQ(removeDeadTemporaries(dir_), 1);
  EXPECT_EQ(names().size(), 2u);
  // The live child ends as a killed writer does: its temporary goes at the
  // next sweep, this process's stays.
  ASSERT_EQ(::write(go[1], "k", 1), 1);
  ::waitpid(writing, nullptr, 0);
  EXPECT_EQ(removeDeadTemporaries(dir_), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{own.out().path().filename().string()}));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(Temporaries, AClosedTemporaryOfALiveWriterStays) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  char byte = 0;
  const pid_t child = writer(ready[1], go[0]);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::write(go[1], "c", 1), 1);  // closes it, its lock with it, and waits
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(removeDeadTemporaries(dir_), 0);
  EXPECT_EQ(names().size(), 1u);
  ASSERT_EQ(::write(go[1], "e", 1), 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(removeDeadTemporaries(dir_), 1);
  EXPECT_TRUE(names().empty());
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// A process number given again to another process does not keep a dead
// writer's temporary; a lock held on it does (a writer the process table
// cannot show, in another PID namespace).
TEST_F(Temporaries, AReusedNumberDoesNotKeepATemporaryButALockDoes) {
  const TemporaryOwner reused{1, 1};  // process 1 lives, but did not start at tick 1
  ASSERT_TRUE(::kill(1, 0) == 0 || errno == EPERM);
  EXPECT_FALSE(ownerIsAlive(reused));
  const fs::path unheld = dir_ / temporaryName("a.pdf", reused, "aaaaaaaa");
  const fs::path held = dir_ / temporaryName("b.pdf", reused, "bbbbbbbb");
  std::ofstream(unheld) << "x";
  std::ofstream(held) << "x";
  const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::ofstream(dir_ / ".old.pdf.Ab3dE9xZ.tmp") << "an older version's: its owner cannot be known";
  EXPECT_EQ(removeDeadTemporaries(dir_), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{held.filename().string(), ".old.pdf.Ab3dE9xZ.tmp"}));
  ::close(lock);
}

// A killed print of many pages leaves its folder of staged files: the next
// sweep removes it with what it holds, unless a lock on it is held.
TEST_F(Temporaries, ADeadWritersFolderOfStagedFilesGoesWhole) {
  const pid_t child = ::fork();
  if (child == 0) {
    StagedFileSet set(realFileSystem(), [this](std::uint32_t n) { return dir_ / ("p-" + std::to_string(n) + ".png"); });
    set.add(1).writeAll("page 1");
    set.add(2).writeAll("page 2");
    ::_exit(0);  // as if killed: nothing removed
  }
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(names().size(), 1u);
  ASSERT_TRUE(fs::is_directory(dir_ / names().front()));

  const fs::path held = dir_ / temporaryName("q.png", {1, 1}, "bbbbbbbb");  // an owner that is gone
  fs::create_directory(held);
  std::ofstream(held / "0") << "x";
  const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  EXPECT_EQ(removeDeadTemporaries(dir_), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{held.filename().string()}));
  ::close(lock);
  EXPECT_EQ(removeDeadTemporaries(dir_), 1);
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace dbhost::file

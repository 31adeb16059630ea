// The one-writer lock on the test server: a second writer is refused at
// once, readers take no lock, and a killed writer's lock is freed.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pg_test_server.h"
#include "store/server/writer_lock.h"

namespace dbhost::store::server::testing {
namespace {

class ServerLock : public ServerTest {};

TEST_F(ServerLock, ASecondWriterIsRefusedAtOnceAndReadersAreNot) {
  Connection first = connect();
  Connection second = connect();
  auto held = std::make_unique<WriterLock>(first);
  try {
    WriterLock again(second);
    ADD_FAILURE() << "a second writer got the lock";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "another dbhost command is writing in alias SHOP (schema " + schema_ +
                                         "); try again when it has finished");
  }
  // Another schema has a lock of its own.
  Connection elsewhere = connect("dbhost_test", schema_ + "_other");
  EXPECT_NO_THROW(WriterLock{elsewhere});
  held.reset();
  EXPECT_NO_THROW(WriterLock{second});
  EXPECT_NE(writerLockKey("postgres", "a"), writerLockKey("postgresa", ""));
}

// Forks a client that takes the lock and then idles or runs a long
// statement; kills it once it holds the lock and returns how long the lock
// took to come free.
std::chrono::milliseconds freedAfterKill(const ServerTest& test, const std::string& uri, bool busy) {
  ForkedClient client([&](const std::function<void()>& ready) {
    Connection conn = Connection::open(ServerUri::parse(uri), "SHOP");
    WriterLock lock(conn);
    ready();
    if (busy) conn.exec("SELECT pg_sleep(60)");
    pause();
  });
  if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside its statement
  Connection conn = test.connect();
  client.killNow();
  const auto killed = std::chrono::steady_clock::now();
  awaitWriterLock(conn);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
}

TEST_F(ServerLock, AKilledWritersLockIsFreed) {
  for (const bool busy : {false, true}) {
    const auto took = freedAfterKill(*this, uri("dbhost_test"), busy);
    RecordProperty(busy ? "freed_ms_busy" : "freed_ms_idle", static_cast<int>(took.count()));
    std::cout << "lock freed " << took.count() << " ms after killing " << (busy ? "a busy" : "an idle") << " writer\n";
  }
}

}  // namespace
}  // namespace dbhost::store::server::testing

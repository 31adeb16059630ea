// Every thread the process creates, seen from below: the test binary
// interposes pthread_create and counts each creation while a census runs,
// told apart by whether SQLite's library started it (its sorter's helpers)
// or anything else did. Built where no sanitizer interposes pthread_create
// itself (DBHOST_THREAD_CENSUS).
#pragma once

#include <cstdint>

namespace dbhost::testing {

struct ThreadCensus {
  std::int64_t bySqlite = 0;  // threads whose start routine is in SQLite's library
  std::int64_t byOthers = 0;  // every other thread: the host's, or a stray one
};

// Starts counting from zero.
void startThreadCensus();
// Stops counting and gives what was counted.
ThreadCensus stopThreadCensus();

}  // namespace dbhost::testing

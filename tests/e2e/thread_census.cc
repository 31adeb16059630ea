// pthread_create interposed for the thread census (see thread_census.h).
#include "thread_census.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

namespace dbhost::testing {
namespace {

// Each pthread_create call goes through to the real one; while `counting` is set, a success adds
// to one of two counters, chosen by the library that holds the start routine.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> bySqlite{0};
std::atomic<std::int64_t> byOthers{0};

// A start routine that dladdr can place in no library counts as not SQLite's.
bool inSqlite(void* (*start)(void*)) {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(start), &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libsqlite3") != nullptr;
}

}  // namespace

void startThreadCensus() {
  // Zeroed before `counting` is set, so that no creation already counted is wiped.
  bySqlite = 0;
  byOthers = 0;
  counting = true;
}

ThreadCensus stopThreadCensus() {
  counting = false;
  return {bySqlite.load(), byOthers.load()};
}

}  // namespace dbhost::testing

// Every library of the process reaches this one (the binary exports it).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // RTLD_NEXT skips this definition; calling pthread_create by name would recurse.
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const int rc = real(thread, attr, start, arg);
  if (rc == 0 && dbhost::testing::counting.load()) {
    ++(dbhost::testing::inSqlite(start) ? dbhost::testing::bySqlite : dbhost::testing::byOthers);
  }
  return rc;
}

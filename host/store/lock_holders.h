// Who holds a lock: the processes that hold flock(2) locks on an open file,
// as the kernel lists them in /proc/locks, described by their command lines,
// so that a command that waits for a lock can say for whom.
#pragma once

#include <string>

namespace dbhost::store {

// The processes other than this one that hold a flock on the file open at
// `fd`, as "dbhost view :WORK:MAIL.DB (process 4242)", several joined with
// " and ", at most three named. "another dbhost command" when none can be
// named (no /proc, or a holder in another PID namespace).
std::string describeLockHolders(int fd);

}  // namespace dbhost::store

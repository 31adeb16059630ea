// What the process has read and written so far, from /proc/self/io (all of
// its threads together), for the traces that put the bytes a step wrote
// beside its time. Linux counts write_bytes when a page of a file is
// dirtied, so the figure is there at once, not when the disk writes it;
// cancelled_write_bytes is what went again unwritten (a file removed or cut
// short before its pages reached the disk).
#pragma once

#include <cstdint>
#include <string>

namespace dbhost::common {

struct ProcessIo {
  std::int64_t rchar = 0;        // bytes read by read() and the like, from any file
  std::int64_t wchar = 0;        // bytes written by write() and the like, to any file
  std::int64_t readBytes = 0;    // bytes the storage layer was asked to read
  std::int64_t writeBytes = 0;   // bytes of file pages dirtied
  std::int64_t cancelledWriteBytes = 0;
  bool known = false;            // false where /proc/self/io cannot be read
};

// The counters now.
ProcessIo processIo();

// "write_bytes 12.345 MB (+1.234), cancelled 0.000 (+0.000), net 12.345
// (+1.234), wchar ..., rchar ...": `now` with its growth since `before`, in
// megabytes of 10^6 bytes, net being the pages dirtied less those dropped
// unwritten (what is left to reach the disk); "io unknown" when the
// counters cannot be read.
std::string describeIo(const ProcessIo& now, const ProcessIo& before);

}  // namespace dbhost::common

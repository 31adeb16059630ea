// The process's read and write counters (see process_io.h).
#include "common/process_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dbhost::common {

ProcessIo processIo() {
  ProcessIo io;
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io;
  char text[512];
  // One byte is kept back for the terminator that strstr and strtoll rely on, so at most 511 bytes
  // are read.
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return io;
  text[n] = 0;
  // Pairs each key with the member it fills, so one loop serves them all. A key that is not found
  // leaves its field at 0, and known is still set.
  const struct {
    const char* key;
    std::int64_t ProcessIo::*field;
  } keys[] = {{"rchar: ", &ProcessIo::rchar},
              {"wchar: ", &ProcessIo::wchar},
              {"read_bytes: ", &ProcessIo::readBytes},
              {"write_bytes: ", &ProcessIo::writeBytes},
              {"cancelled_write_bytes: ", &ProcessIo::cancelledWriteBytes}};
  for (const auto& k : keys) {
    // Each key at the start of a line ("write_bytes" is inside "cancelled_write_bytes").
    for (const char* at = std::strstr(text, k.key); at; at = std::strstr(at + 1, k.key)) {
      if (at == text || at[-1] == '\n') {
        // strtoll stops at the first character that is no digit, here the end of the line: "wchar:
        // 120" followed by a newline gives 120.
        io.*k.field = std::strtoll(at + std::strlen(k.key), nullptr, 10);
        break;
      }
    }
  }
  io.known = true;
  return io;
}

std::string describeIo(const ProcessIo& now, const ProcessIo& before) {
  if (!now.known) return "io unknown";
  char text[256];
  const auto mb = [](std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; };
  // Net growth is the difference of two nets: writeBytes going from 10 to 14 MB while cancelled
  // goes from 1 to 2 MB gives net 9, then 12, shown as +3.000. Only now.known is tested; a
  // default-made `before` is all zeros, so each growth then equals its total.
  const std::int64_t net = now.writeBytes - now.cancelledWriteBytes;
  const std::int64_t netBefore = before.writeBytes - before.cancelledWriteBytes;
  std::snprintf(text, sizeof text,
                "write_bytes %.3f MB (+%.3f), cancelled %.3f (+%.3f), net %.3f (+%.3f), wchar %.3f (+%.3f), rchar %.3f "
                "(+%.3f)",
                mb(now.writeBytes), mb(now.writeBytes - before.writeBytes), mb(now.cancelledWriteBytes),
                mb(now.cancelledWriteBytes - before.cancelledWriteBytes), mb(net), mb(net - netBefore), mb(now.wchar),
                mb(now.wchar - before.wchar), mb(now.rchar), mb(now.rchar - before.rchar));
  return text;
}

}  // namespace dbhost::common

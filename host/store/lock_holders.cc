// Who holds a lock (see lock_holders.h).
#include "store/lock_holders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace dbhost::store {

namespace {

// The command line of `pid`, its arguments joined by spaces and the
// program named without its folder; "" when it cannot be read.
std::string commandLineOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line;
  std::size_t start = 0;
  // The kernel ends each argument with a NUL byte, so the text is cut there and not at spaces;
  // arguments from the ninth on are dropped.
  for (int argument = 0; start < raw.size() && argument < 8; ++argument) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string word = raw.substr(start, end - start);
    // "/usr/bin/dbhost" becomes "dbhost", while a later argument that is a path keeps its folders.
    if (argument == 0) word = word.substr(word.rfind('/') == std::string::npos ? 0 : word.rfind('/') + 1);
    for (char& c : word) {
      // The cast matters where char is signed: without it the bytes of UTF-8 letters would be
      // negative and turn into '?' along with newlines and escapes.
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return line;
}

}  // namespace

std::string describeLockHolders(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "another dbhost command";
  char file[64];
  // Builds the text that /proc/locks shows for this file, so that the two compare as strings:
  // hexadecimal device numbers, decimal inode. Device 254:0 with inode 10953698 gives
  // "fe:00:10953698".
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  // A set, because a process can hold the file locked through several descriptors and should be
  // named once.
  std::set<long> holders;
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  READ 4242 fe:00:10953698 0 EOF"; a waiter's line has "->".
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, device;
    long pid = 0;
    // On a waiter's line the arrow stands where the kind is expected, so this test drops it too.
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> device)) continue;
    if (device == file && pid > 0 && pid != ::getpid()) holders.insert(pid);
  }
  std::string described;
  int named = 0;
  for (long pid : holders) {
    if (++named > 3) break;
    const std::string command = commandLineOf(pid);
    described += (described.empty() ? "" : " and ") + (command.empty() ? "a process" : command) + " (process " +
                 std::to_string(pid) + ")";
  }
  return described.empty() ? "another dbhost command" : described;
}

}  // namespace dbhost::store

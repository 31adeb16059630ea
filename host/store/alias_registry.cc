// The session's aliases, kept in PRIV/aliases (see alias_registry.h).
#include "store/alias_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/ascii.h"
#include "common/descriptor.h"
#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "file/staged_file.h"
#include "store/server/server_uri.h"
#include "store/table_name.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;
using Entry = AliasRegistry::Entry;

constexpr std::string_view kPriv = "PRIV";

// The entries of the aliases file; lines that are not NAME\tTYPE\tPATH are
// passed over.
std::vector<Entry> readEntries(const fs::path& file) {
  std::vector<Entry> entries;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t');
    if (a == std::string::npos) continue;
    const size_t b = line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    Entry e{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    if (e.name.empty() || e.path.empty()) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Puts `entry` into `entries` in place of one of its name. False when it
// stands there already, as it is.
bool merge(std::vector<Entry>& entries, const Entry& entry) {
  for (Entry& e : entries) {
    if (!sameName(e.name, entry.name)) continue;
    if (e.path == entry.path && sameName(e.type, entry.type)) return false;
    e = entry;
    return true;
  }
  entries.push_back(entry);
  return true;
}

[[noreturn]] void saveFailed(const Entry& entry, const fs::path& file, int err) {
  throw Error("alias " + entry.name + ": cannot save it in " + file.string() + ": " + std::strerror(err));
}

// Removes the temporary files ".aliases.*.tmp" that saves killed before
// their rename left. REQUIRES: the aliases file's lock is held, so that no
// save is under way and every such file is a leftover.
void removeLeftTemporaries(file::FileSystem& files, const fs::path& dir) {
  constexpr std::string_view prefix = ".aliases.", suffix = ".tmp";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    try {
      files.remove(it->path());
    } catch (const Error&) {
      // Left for the next save; it is never read.
    }
  }
}

// Writes the file whole to a new temporary file, flushes it and renames it
// over the old one, so that a reader sees the old list or the new one.
void writeEntries(file::FileSystem& files, const fs::path& file, const std::vector<Entry>& entries,
                  const Entry& changed) {
  std::string text;
  for (const Entry& e : entries) text += e.name + "\t" + e.type + "\t" + e.path + "\n";
  try {
    file::StagedFile staged(files, file);
    staged.out().writeAll(text);
    staged.commit();
  } catch (const Error& e) {
    throw Error("alias " + changed.name + ": not saved: " + e.what());
  }
}

}  // namespace

AliasRegistry::AliasRegistry(fs::path privDir, file::FileSystem& files) : files_(files) {
  std::error_code ec;
  fs::create_directories(privDir, ec);
  if (!fs::is_directory(privDir)) {
    throw Error("cannot make the private directory " + privDir.string() + (ec ? ": " + ec.message() : ""));
  }
  privDir_ = fs::canonical(privDir);
  file_ = privDir_ / "aliases";
  entries_ = readEntries(file_);
}

StoreKind storeKindOf(std::string_view path) {
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (path.size() >= scheme.size() && sameName(path.substr(0, scheme.size()), scheme)) return StoreKind::Server;
  }
  return StoreKind::Folder;
}

std::string folderProblem(const fs::path& dir) {
  if (dir.empty()) return "does not exist";
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  switch (status.type()) {
    case fs::file_type::directory:
      return "";
    case fs::file_type::not_found: {
      std::error_code link;
      if (fs::is_symlink(fs::symlink_status(dir, link))) return "is a symbolic link to nothing (a dangling link)";
      return "does not exist";
    }
    case fs::file_type::regular:
      return "is a file, not a folder";
    case fs::file_type::fifo:
      return "is a FIFO (a named pipe), not a folder";
    case fs::file_type::character:
    case fs::file_type::block:
      return "is a device, not a folder";
    case fs::file_type::socket:
      return "is a socket, not a folder";
    default:
      return ec ? "cannot be reached: " + ec.message() : "is not a folder";
  }
}

namespace {

// A server alias as it is kept: its address as given, the scheme in lower
// case as the server's library reads it. The address is checked as the
// store will read it, and never repeated in a message: it may hold a
// password, which is refused.
Entry serverEntry(const std::string& upper, std::string address) {
  const size_t scheme = address.find("://");
  for (size_t i = 0; i < scheme; ++i) address[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(address[i])));
  try {
    server::ServerUri::parse(address);
  } catch (const Error& e) {
    throw Error("alias " + upper + ": " + e.what());
  }
  if (address.find_first_of("\t\n\r") != std::string::npos) {
    throw Error("alias " + upper + ": the server address has a tab or line break in it");
  }
  return Entry{upper, "Standard", address};
}

// Alias `name` of `type` at `dir` as it is kept: the name in upper case, the
// directory absolute. Throws when any of them cannot be an alias.
Entry checkedEntry(std::string_view name, std::string_view type, const fs::path& dir) {
  validateAliasName(name);
  const std::string upper = common::upperAscii(name);
  if (upper == kPriv) throw Error("alias PRIV is the host's private directory and cannot be redefined");
  if (!sameName(type, "Standard")) {
    throw Error("alias " + upper + ": alias type \"" + std::string(type) + "\" is unknown; the type is Standard");
  }
  if (storeKindOf(dir.string()) == StoreKind::Server) return serverEntry(upper, dir.string());
  std::error_code ec;
  if (const std::string problem = folderProblem(dir); !problem.empty()) {
    throw Error("alias " + upper + ": " + (problem == "does not exist" ? "the directory " : "") +
                (dir.empty() ? std::string("\"\"") : dir.string()) + " " + problem +
                (problem == "does not exist" ? ": make it first, or name a directory that exists"
                                             : ": name a directory"));
  }
  const fs::path absolute = fs::canonical(dir, ec);
  if (ec) throw Error("alias " + upper + ": the directory " + dir.string() + ": " + ec.message());
  Entry entry{upper, "Standard", absolute.string()};
  if (entry.path.find_first_of("\t\n\r") != std::string::npos) {
    throw Error("alias " + upper + ": the directory " + entry.path +
                " has a tab or line break in its name; rename it or name another");
  }
  return entry;
}

}  // namespace

void AliasRegistry::add(std::string_view name, std::string_view type, const fs::path& dir) {
  const Entry entry = checkedEntry(name, type, dir);
  save(entry);
  merge(entries_, entry);
}

void AliasRegistry::addForCommand(std::string_view name, std::string_view type, const fs::path& dir) {
  merge(entries_, checkedEntry(name, type, dir));
}

void AliasRegistry::save(const Entry& entry) const {
  // Saved so already (a presort run defines WORK every time): the file is
  // left alone, so a full disk or a read-only private directory does not
  // stop a run that changes nothing here.
  std::vector<Entry> saved = readEntries(file_);
  if (!merge(saved, entry)) return;

  // Read again under the lock: what another command saved meanwhile stays.
  const fs::path lockPath = privDir_ / ".aliases.lock";
  common::Descriptor lock{::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (lock.fd < 0) {
    if (errno == ELOOP) {
      throw Error("alias " + entry.name + ": " + lockPath.string() +
                  " is a symbolic link, which dbhost does not follow: remove it and try again");
    }
    saveFailed(entry, file_, errno);
  }
  struct stat st {};
  if (::fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw Error("alias " + entry.name + ": " + lockPath.string() + " is not a regular file: remove it and try again");
  }
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) saveFailed(entry, file_, errno);
  }
  removeLeftTemporaries(files_, privDir_);
  saved = readEntries(file_);
  if (merge(saved, entry)) writeEntries(files_, file_, saved, entry);
}

std::optional<fs::path> AliasRegistry::find(std::string_view name) const {
  if (sameName(name, kPriv)) return privDir_;
  for (const Entry& e : entries_) {
    if (sameName(e.name, name)) return fs::path(e.path);
  }
  return std::nullopt;
}

std::vector<Entry> AliasRegistry::list() const {
  std::vector<Entry> aliases = {Entry{std::string(kPriv), "Standard", privDir_.string()}};
  for (const Entry& e : entries_) aliases.push_back(Entry{common::upperAscii(e.name), e.type, e.path});
  return aliases;
}

}  // namespace dbhost::store

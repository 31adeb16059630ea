// The session's aliases, kept in PRIV/aliases (see alias_registry.h).
#include "store/alias_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <vector>

#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "store/table_name.h"

namespace dbhost::store {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPriv = "PRIV";

struct Entry {
  std::string name;
  std::string type;
  std::string path;
};

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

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

[[noreturn]] void writeFailed(const fs::path& file, const char* step) {
  throw Error("addAlias: cannot write " + file.string() + " (" + step + "): " + std::strerror(errno));
}

// Writes the file whole to a temporary name, flushes it and renames it over
// the old one, so that a reader sees the old list or the new one.
void writeEntries(const fs::path& file, const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& e : entries) text += e.name + "\t" + e.type + "\t" + e.path + "\n";
  const fs::path temp = file.parent_path() / (".aliases." + std::to_string(::getpid()) + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) writeFailed(temp, "open");
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(temp.c_str());
      writeFailed(temp, "write");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    writeFailed(temp, "fsync");
  }
  ::close(fd);
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    writeFailed(file, "rename");
  }
}

}  // namespace

AliasRegistry::AliasRegistry(fs::path privDir) {
  std::error_code ec;
  fs::create_directories(privDir, ec);
  if (!fs::is_directory(privDir)) {
    throw Error("cannot make the private directory " + privDir.string() + (ec ? ": " + ec.message() : ""));
  }
  privDir_ = fs::canonical(privDir);
  file_ = privDir_ / "aliases";
}

namespace {

// Alias `name` of `type` at `dir` as it is kept: the name in upper case, the
// directory absolute. Throws when any of them cannot be an alias.
Entry checkedEntry(std::string_view name, std::string_view type, const fs::path& dir) {
  validateAliasName(name);
  const std::string upper = upperAscii(name);
  if (upper == kPriv) throw Error("alias PRIV is the host's private directory and cannot be redefined");
  if (!sameName(type, "Standard")) {
    throw Error("alias " + upper + ": alias type \"" + std::string(type) + "\" is unknown; the type is Standard");
  }
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) {
    throw Error("alias " + upper + ": directory " + dir.string() + " does not exist; make it first");
  }
  const fs::path absolute = fs::canonical(dir, ec);
  if (ec) throw Error("alias " + upper + ": directory " + dir.string() + ": " + ec.message());
  const std::string text = absolute.string();
  if (text.find_first_of("\t\n\r") != std::string::npos) {
    throw Error("alias " + upper + ": directory " + text + " has a tab or line break in its name; rename it");
  }
  return Entry{upper, "Standard", text};
}

}  // namespace

void AliasRegistry::add(std::string_view name, std::string_view type, const fs::path& dir) {
  const Entry entry = checkedEntry(name, type, dir);
  std::vector<Entry> entries = readEntries(file_);
  bool replaced = false;
  for (Entry& e : entries) {
    if (sameName(e.name, entry.name)) {
      // Defined so already (a presort run defines WORK every time): the file
      // is left alone, so a full disk or a read-only private directory does
      // not stop a run that changes nothing here.
      if (e.path == entry.path && sameName(e.type, "Standard")) return;
      e = entry;
      replaced = true;
    }
  }
  if (!replaced) entries.push_back(entry);
  writeEntries(file_, entries);
}

void AliasRegistry::addForCommand(std::string_view name, std::string_view type, const fs::path& dir) {
  const Entry entry = checkedEntry(name, type, dir);
  std::erase_if(commandOnly_, [&](const Alias& a) { return a.name == entry.name; });
  commandOnly_.push_back(Alias{entry.name, entry.type, entry.path});
}

std::optional<fs::path> AliasRegistry::find(std::string_view name) const {
  if (sameName(name, kPriv)) return privDir_;
  for (const Alias& a : commandOnly_) {
    if (sameName(a.name, name)) return a.dir;
  }
  for (const Entry& e : readEntries(file_)) {
    if (sameName(e.name, name)) return fs::path(e.path);
  }
  return std::nullopt;
}

std::vector<Alias> AliasRegistry::list() const {
  std::vector<Alias> aliases = {Alias{std::string(kPriv), "Standard", privDir_}};
  for (const Entry& e : readEntries(file_)) {
    const bool redefined =
        std::any_of(commandOnly_.begin(), commandOnly_.end(), [&](const Alias& a) { return sameName(a.name, e.name); });
    if (!redefined) aliases.push_back(Alias{upperAscii(e.name), e.type, e.path});
  }
  aliases.insert(aliases.end(), commandOnly_.begin(), commandOnly_.end());
  return aliases;
}

}  // namespace dbhost::store

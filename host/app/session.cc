#include "app/session.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <toml++/toml.h>

#include "app/input_checks.h"
#include "app/known_settings.h"
#include "common/ascii.h"
#include "dbhost/error.h"
#include "dbhost/shell_word.h"

namespace dbhost::app {

namespace {

// The settings file: key = "text" lines. A file that is not there gives no
// settings; one that is there but cannot be read as such (a directory, a
// device, a key nothing reads, a NUL in a value) is an error, so that a
// setting the user wrote is never silently left out.
std::map<std::string, std::string> readSettingsFile(const std::filesystem::path& file) {
  std::map<std::string, std::string> settings;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return settings;
  const std::string where = "settings file " + file.string();
  if (ec) throw Error(where + ": cannot read it: " + ec.message());
  if (status.type() != std::filesystem::file_type::regular) {
    throw Error(where + " is not a file: make it a text file of key = \"value\" lines, or remove it");
  }
  try {
    const toml::table table = toml::parse_file(file.string());
    for (const auto& [key, node] : table) {
      auto text = node.value<std::string>();
      if (!text) throw Error(where + ": setting " + std::string(key.str()) + " must be a quoted text");
      checkSetting(key.str(), *text, where);
      settings[std::string(key.str())] = *text;
    }
  } catch (const toml::parse_error& e) {
    throw Error(where + ", line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  return settings;
}

}  // namespace

Session::StageTrace::StageTrace() {
  for (const char* name : {"DBHOST_TRACE_SQL", "DBHOST_TRACE_IO"}) {
    const char* value = std::getenv(name);
    on_ = on_ || (value && *value);
  }
  if (!on_) return;
  start_ = last_ = std::chrono::steady_clock::now();
  before_ = common::processIo();
}

Session::StageTrace::~StageTrace() { mark(std::nullopt); }

void Session::StageTrace::mark(std::optional<std::string_view> message) {
  if (!on_) return;
  const common::ProcessIo now = common::processIo();
  const auto at = std::chrono::steady_clock::now();
  const auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
  const std::string what = message ? "\"" + std::string(*message) + "\"" : std::string("(end)");
  std::fprintf(stderr, "dbhost: io %.6f s (+%.6f) %s: %s\n", seconds(at - start_), seconds(at - last_), what.c_str(),
               common::describeIo(now, before_).c_str());
  last_ = at;
  before_ = now;
}

std::filesystem::path defaultPrivDir(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("DBHOST_PRIV"); env && *env) return env;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    return std::filesystem::path(state) / "dbhost";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "state" / "dbhost";
  }
  throw Error("no private directory: give --priv DIR or set DBHOST_PRIV");
}

Session::Session(SessionOptions options)
    : aliases_(std::make_unique<store::AliasRegistry>(options.privDir, *options.files)),
      catalog_(std::make_unique<store::Catalog>(*aliases_, *options.files, store::machineryWays())),
      queries_(std::make_unique<query::QueryService>(*catalog_)),
      statusLine_(std::move(options.statusLine)),
      settings_(readSettingsFile(options.privDir / "settings.toml")),
      regional_(format::RegionalSettings::fromEnvironment()) {
  for (const auto& [key, value] : settings_) sources_[key] = "settings file " + (options.privDir / "settings.toml").string();
  for (auto& [key, value] : options.settings) {
    settings_[key] = value;
    sources_[key] = "--set " + key + "=" + value;
  }
  if (!statusLine_) statusLine_ = ui::StatusLine::forDescriptor(2);
  // A wait for a reader is said on the status line, and the message from
  // before it comes back when it is over.
  catalog_->locks().onWait([this, before = std::string()](const std::string& text) mutable {
    if (!text.empty()) {
      before = statusLine_->last();
      statusLine_->show(text);
    } else if (!before.empty()) {
      statusLine_->show(before);
    }
  });
}

Session::~Session() {
  try {
    syncRemovals();
  } catch (const Error&) {
  }
}

void Session::syncRemovals() {
  while (!removedFrom_.empty()) {
    const std::filesystem::path dir = *removedFrom_.begin();
    catalog_->files().syncDirectoryOf(dir / ".");
    removedFrom_.erase(removedFrom_.begin());
  }
}

store::TableLocation Session::resolve(std::string_view table) const { return catalog_->resolve(table, "WORK"); }

void Session::addAlias(std::string_view name, std::string_view type, std::string_view path) {
  aliases_->add(name, type, std::filesystem::path(path));
}

void Session::addAliasForRun(std::string_view name, std::string_view type, std::string_view path) {
  aliases_->addForCommand(name, type, std::filesystem::path(path));
}

std::string Session::aliasPath(std::string_view name) const {
  const auto dir = aliases_->find(name);
  return dir ? dir->string() : std::string();
}

store::TableStore& Session::aliasStore(std::string_view alias, std::string_view operation) const {
  store::TableStore* store = catalog_->storeOfAlias(alias);
  if (!store) throw Error(std::string(operation) + ": alias " + std::string(alias) + " is not defined");
  return *store;
}

void Session::markWork(std::string_view alias, store::WorkState state, std::string_view work) {
  const std::string operation = "mark the work of " + std::string(work);
  store::TableStore& store = aliasStore(alias, operation);
  // Another writer there refuses the run in the lock's own words, naming
  // the folder or the alias, as a folder's readers refuse it earlier on:
  // a server's readers take no lock, so its refusal comes here.
  {
    const store::DirectoryLocks::Operation locked(catalog_->locks());
    store.lockForWrite();
  }
  try {
    store.markWork(state, work);
  } catch (const Error& e) {
    throw Error(operation + " in " + store.where() + ": " + e.what());
  }
  // A folder's mark is renamed in, which flushed the folder.
  if (const store::FolderStore* folder = store.folder()) removedFrom_.erase(folder->directory());
}

void Session::markUnfinished(std::string_view alias, std::string_view work) {
  markWork(alias, store::WorkState::Unfinished, work);
}

void Session::markFinished(std::string_view alias, std::string_view work) {
  markWork(alias, store::WorkState::Finished, work);
}

void Session::clearMark(std::string_view alias) {
  store::TableStore* store = catalog_->storeOfAlias(alias);
  if (!store) return;
  try {
    // A folder's removal flushed the folder.
    if (store->clearWorkMark() && store->folder()) removedFrom_.erase(store->folder()->directory());
  } catch (const Error& e) {
    throw Error("remove the work mark of " + store->where() + ": " + e.what());
  }
}

std::string Session::setting(std::string_view key, std::string_view fallback) const {
  auto it = settings_.find(std::string(key));
  return it == settings_.end() ? std::string(fallback) : it->second;
}

int Session::wholeSetting(std::string_view key, std::string_view unit, int least, int most) const {
  const KnownSetting* known = findSetting(key);
  if (known == nullptr) throw Error("there is no setting " + std::string(key) + " to read as a whole number");
  return wholeNumber(key, setting(key, known->defaultText), known->defaultText, unit, least, most);
}

std::string Session::tableForCommand(std::string_view dir, std::string_view file) const {
  const std::string name(file);
  if (store::storeKindOf(dir) == store::StoreKind::Folder) return shellWord(std::string(dir) + "/" + name);
  // The aliases keep an address as given, the scheme in lower case.
  const auto sameAddress = [&](std::string_view kept) {
    const size_t scheme = dir.find("://");
    return kept.size() == dir.size() && kept.substr(scheme) == dir.substr(scheme) &&
           common::upperAscii(kept.substr(0, scheme)) == common::upperAscii(dir.substr(0, scheme));
  };
  for (const store::AliasRegistry::Entry& alias : aliases_->list()) {
    if (alias.name != "WORK" && alias.name != "PRIV" && sameAddress(alias.path)) return ":" + alias.name + ":" + name;
  }
  return ":WORK:" + name;
}

Schema Session::checkTable(const TableNeeds& needs) {
  if (!isTable(needs.table)) throw Error(needs.ifNoTable);
  const Schema fields = tableStructure(needs.table);
  const std::string_view name = needs.table;
  checkFields(name.substr(name.find_last_of(':') + 1), fields, needs);
  return fields;
}

std::string Session::settingSource(std::string_view key) const {
  auto it = sources_.find(std::string(key));
  return it == sources_.end() ? std::string("the default") : it->second;
}

bool Session::isTable(std::string_view table) { return catalog_->isTable(table); }

void Session::deleteTable(std::string_view table) {
  const store::TableLocation location = resolve(table);
  catalog_->remove(location);
  // A folder's removals are made durable by a flush of the folder.
  if (const store::FolderStore* folder = location.store().folder()) removedFrom_.insert(folder->directory());
}

void Session::createTable(std::string_view table, const Schema& fields) { catalog_->create(resolve(table), fields); }

Schema Session::tableStructure(std::string_view table) { return catalog_->checkedSchema(resolve(table)); }

void Session::sortTable(std::string_view table, const std::vector<std::string>& fields) {
  catalog_->sort(resolve(table), fields);
}

std::unique_ptr<Cursor> Session::openCursor(std::string_view table) {
  return catalog_->openCursor(resolve(table));
}

void Session::executeQBEString(std::string_view text) { queries_->execute(text); }

void Session::message(std::string_view text) {
  stageTrace_.mark(text);
  statusLine_->show(text);
}

std::string Session::format(std::string_view spec, const Value& value) {
  return format::formatValue(spec, value, regional_);
}

void Session::openTableWindow(std::string_view table) {
  catalog_->schema(resolve(table));  // a missing or damaged table fails here, where the script asked
  windows_.push_back(ui::WindowRequest{std::string(table)});
}

void Session::closingMessage(std::string_view text) { closingLine_ = std::string(text); }

}  // namespace dbhost::app


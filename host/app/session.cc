#include "app/session.h"

#include <cstdlib>
#include <utility>

#include <toml++/toml.h>

#include "app/known_settings.h"
#include "dbhost/error.h"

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
    : aliases_(std::make_unique<store::AliasRegistry>(options.privDir)),
      catalog_(std::make_unique<store::Catalog>(*aliases_)),
      queries_(std::make_unique<query::QueryService>(*catalog_)),
      statusLine_(std::move(options.statusLine)),
      settings_(readSettingsFile(options.privDir / "settings.toml")),
      regional_(format::RegionalSettings::fromEnvironment()) {
  for (auto& [key, value] : options.settings) {
    checkSetting(key, value, "--set " + key);
    settings_[key] = value;
  }
  if (!statusLine_) statusLine_ = ui::StatusLine::forDescriptor(2);
}

Session::~Session() = default;

std::filesystem::path Session::resolve(std::string_view table) const { return catalog_->resolve(table, "WORK"); }

void Session::addAlias(std::string_view name, std::string_view type, std::string_view path) {
  aliases_->add(name, type, std::filesystem::path(path));
}

std::string Session::setting(std::string_view key, std::string_view fallback) const {
  auto it = settings_.find(std::string(key));
  return it == settings_.end() ? std::string(fallback) : it->second;
}

bool Session::isTable(std::string_view table) { return catalog_->isTable(table); }

void Session::deleteTable(std::string_view table) { catalog_->remove(resolve(table)); }

void Session::createTable(std::string_view table, const Schema& fields) { catalog_->create(resolve(table), fields); }

Schema Session::tableStructure(std::string_view table) { return catalog_->checkedSchema(resolve(table)); }

void Session::sortTable(std::string_view table, const std::vector<std::string>& fields) {
  catalog_->sort(resolve(table), fields);
}

std::unique_ptr<Cursor> Session::openCursor(std::string_view table) {
  return catalog_->openCursor(resolve(table), std::string(table));
}

void Session::executeQBEString(std::string_view text) { queries_->execute(text); }

void Session::message(std::string_view text) { statusLine_->show(text); }

std::string Session::format(std::string_view spec, const Value& value) {
  return format::formatValue(spec, value, regional_);
}

void Session::openTableWindow(std::string_view table) {
  catalog_->schema(resolve(table));  // a missing or damaged table fails here, where the script asked
  windows_.push_back(ui::WindowRequest{std::string(table)});
}

}  // namespace dbhost::app

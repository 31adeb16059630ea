// The session: the host that scripts and commands run against.
//
// A Session ties the host's parts together behind the dbhost::Host interface:
// the aliases kept in the private directory, the table catalog, the query
// service, value formats, the status line and the windows a script opened.
// One session serves one command of the dbhost program.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbhost/host.h"
#include "format/value_format.h"
#include "query/query_service.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "ui/status_line.h"
#include "ui/table_windows.h"

namespace dbhost::app {

struct SessionOptions {
  std::filesystem::path privDir;                 // the host's private directory
  std::map<std::string, std::string> settings;   // --set KEY=VALUE, over the settings file
  std::unique_ptr<ui::StatusLine> statusLine;    // where message() goes
};

class Session : public Host {
 public:
  // Makes the private directory if needed and reads its settings file
  // ("settings.toml": key = "value" lines); options.settings win over it.
  explicit Session(SessionOptions options);
  ~Session() override;

  store::Catalog& catalog() { return *catalog_; }
  store::AliasRegistry& aliases() { return *aliases_; }
  query::QueryService& queries() { return *queries_; }
  ui::StatusLine& statusLine() { return *statusLine_; }
  const format::RegionalSettings& regional() const { return regional_; }
  const std::vector<ui::WindowRequest>& windows() const { return windows_; }

  // Host
  void addAlias(std::string_view name, std::string_view type, std::string_view path) override;
  std::string setting(std::string_view key, std::string_view fallback) const override;
  // Whether setting `key` was given (--set or the settings file), and where:
  // "--set workdir=DIR" or "settings file PRIV/settings.toml".
  bool hasSetting(std::string_view key) const { return settings_.count(std::string(key)) > 0; }
  std::string settingSource(std::string_view key) const;
  bool isTable(std::string_view table) override;
  void deleteTable(std::string_view table) override;
  void createTable(std::string_view table, const Schema& fields) override;
  Schema tableStructure(std::string_view table) override;
  void sortTable(std::string_view table, const std::vector<std::string>& fields) override;
  std::unique_ptr<Cursor> openCursor(std::string_view table) override;
  void executeQBEString(std::string_view text) override;
  void message(std::string_view text) override;
  std::string format(std::string_view spec, const Value& value) override;
  void openTableWindow(std::string_view table) override;

 private:
  std::filesystem::path resolve(std::string_view table) const;

  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
  std::unique_ptr<query::QueryService> queries_;
  std::unique_ptr<ui::StatusLine> statusLine_;
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::string> sources_;  // where each of settings_ was given
  format::RegionalSettings regional_;
  std::vector<ui::WindowRequest> windows_;
};

// The private directory: `option` when given, else $DBHOST_PRIV, else
// $XDG_STATE_HOME/dbhost, else ~/.local/state/dbhost.
std::filesystem::path defaultPrivDir(const std::string& option);

}  // namespace dbhost::app

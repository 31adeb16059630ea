// The session: the host that scripts and commands run against.
//
// A Session ties the host's parts together behind the dbhost::Host interface:
// the aliases kept in the private directory, the table catalog, the query
// service, value formats, the status line and the windows a script opened.
// One session serves one command of the dbhost program.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/process_io.h"
#include "dbhost/host.h"
#include "format/value_format.h"
#include "query/query_service.h"
#include "store/alias_registry.h"
#include "store/catalog.h"
#include "store/work_state.h"
#include "ui/status_line.h"
#include "ui/table_windows.h"

namespace dbhost::app {

struct SessionOptions {
  std::filesystem::path privDir;                 // the host's private directory
  // --set KEY=VALUE, over the settings file; checked by the command that
  // read them (parseSettings), which knows who reads them.
  std::map<std::string, std::string> settings;
  std::unique_ptr<ui::StatusLine> statusLine;    // where message() goes
  file::FileSystem* files = &file::realFileSystem();  // every file the session writes goes through it
};

class Session : public Host {
 public:
  // Makes the private directory if needed and reads its settings file
  // ("settings.toml": key = "value" lines); options.settings win over it.
  explicit Session(SessionOptions options);
  // Makes the removals not yet made durable so (syncRemovals), passing
  // over a failure: a command that failed has reported its own error.
  ~Session() override;

  store::Catalog& catalog() { return *catalog_; }
  store::AliasRegistry& aliases() { return *aliases_; }
  query::QueryService& queries() { return *queries_; }
  ui::StatusLine& statusLine() { return *statusLine_; }
  const format::RegionalSettings& regional() const { return regional_; }
  const std::vector<ui::WindowRequest>& windows() const { return windows_; }
  // The script's closing line ("" when it gave none).
  const std::string& closingLine() const { return closingLine_; }

  // Makes the tables removed so far durably gone: one flush of each
  // directory a table was removed from since the last call. Throws naming
  // the directory.
  void syncRemovals();

  // Host
  void addAlias(std::string_view name, std::string_view type, std::string_view path) override;
  void addAliasForRun(std::string_view name, std::string_view type, std::string_view path) override;
  std::string aliasPath(std::string_view name) const override;
  void markUnfinished(std::string_view alias, std::string_view work) override;
  void markFinished(std::string_view alias, std::string_view work) override;
  void clearMark(std::string_view alias) override;
  std::string setting(std::string_view key, std::string_view fallback) const override;
  int wholeSetting(std::string_view key, std::string_view unit, int least, int most) const override;
  std::string tableForCommand(std::string_view dir, std::string_view file) const override;
  Schema checkTable(const TableNeeds& needs) override;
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
  void closingMessage(std::string_view text) override;

 private:
  store::TableLocation resolve(std::string_view table) const;
  // The store of `alias`, where a script's work marks are kept; throws
  // naming `operation` when it is undefined.
  store::TableStore& aliasStore(std::string_view alias, std::string_view operation) const;
  void markWork(std::string_view alias, store::WorkState state, std::string_view work);

  // With DBHOST_TRACE_SQL or DBHOST_TRACE_IO set, one line on stderr at each
  // message and at the session's end: the time since the session began and
  // what the process has written and read (common::processIo), with the
  // growth since the line before, i.e. what the stage that ends took. It is
  // the first member so that its last line comes after the catalog's
  // threads have finished their work.
  class StageTrace {
   public:
    StageTrace();
    ~StageTrace();
    void mark(std::optional<std::string_view> message);  // nullopt: the end

   private:
    bool on_ = false;
    std::chrono::steady_clock::time_point start_, last_;
    common::ProcessIo before_;
  };
  StageTrace stageTrace_;

  std::unique_ptr<store::AliasRegistry> aliases_;
  std::unique_ptr<store::Catalog> catalog_;
  std::unique_ptr<query::QueryService> queries_;
  std::unique_ptr<ui::StatusLine> statusLine_;
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::string> sources_;  // where each of settings_ was given
  format::RegionalSettings regional_;
  std::vector<ui::WindowRequest> windows_;
  std::string closingLine_;
  std::set<std::filesystem::path> removedFrom_;  // directories whose removals are not yet flushed
};

// The private directory: `option` when given, else $DBHOST_PRIV, else
// $XDG_STATE_HOME/dbhost, else ~/.local/state/dbhost.
std::filesystem::path defaultPrivDir(const std::string& option);

}  // namespace dbhost::app

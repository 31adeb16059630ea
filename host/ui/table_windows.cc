#include "ui/table_windows.h"

#include <memory>

#include "common/counted.h"
#include "ui/ncurses_screen.h"
#include "ui/server_record_source.h"
#include "ui/table_record_source.h"
#include "ui/text_width.h"
#include "ui/window_loop.h"
#include "ui/window_set.h"

namespace dbhost::ui {

namespace {

std::vector<std::unique_ptr<StoredRecordSource>> openAll(store::Catalog& catalog,
                                                         const std::vector<WindowRequest>& windows) {
  std::vector<std::unique_ptr<StoredRecordSource>> sources;
  for (const auto& request : windows) {
    // A name with a '/' cannot be a table name, so it can only be a path.
    const bool asPath = request.allowPath || request.table.find('/') != std::string::npos;
    const store::TableLocation table = catalog.resolve(request.table, "WORK", asPath);
    catalog.lockForRead(table);
    // A server's table is read a page at a time on connections of its own.
    if (store::server::ServerStore* server = table.store().server()) {
      sources.push_back(std::make_unique<ServerRecordSource>(*server, table.name(), table.name()));
      continue;
    }
    // A window reads the table's file on a connection of its own.
    const std::filesystem::path file = catalog.folderOf(table, "view").fileOf(table.name());
    sources.push_back(std::make_unique<TableRecordSource>(file, table.name()));
  }
  return sources;
}

void printWindowLines(std::vector<std::unique_ptr<StoredRecordSource>>& sources, std::ostream& out) {
  std::vector<std::int64_t> counts;
  for (auto& source : sources) counts.push_back(source->countNow());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    out << sources[i]->name() << ": " << counted(counts[i], "record") << "\n";
  }
}

// Until the user has closed every window; the terminal is given back before
// this returns.
void runInteractive(std::vector<std::unique_ptr<StoredRecordSource>>& sources, const std::string& statusText) {
  std::vector<std::unique_ptr<TableWindow>> shown;
  for (auto& source : sources) {
    source->startCounting();
    std::string name = source->name();
    shown.push_back(std::make_unique<TableWindow>(std::move(name), std::move(source)));
  }
  WindowSet set(std::move(shown), statusText);
  NcursesScreen screen;
  runWindows(set, screen);
}

}  // namespace

void showTableWindows(store::Catalog& catalog, const std::vector<WindowRequest>& windows,
                      const WindowOptions& options, std::ostream& out) {
  if (!windows.empty()) {
    auto sources = openAll(catalog, windows);
    if (options.interactive) {
      out.flush();
      runInteractive(sources, options.statusText);
    } else {
      printWindowLines(sources, out);
    }
  }
  if (!options.closingLine.empty()) out << printable(options.closingLine) << "\n";
  out.flush();
}

}  // namespace dbhost::ui

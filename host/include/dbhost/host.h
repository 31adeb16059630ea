// The host: the operations that scripts and reports run against.
//
// A Host is the whole service a plug-in sees: aliases, table names, table
// creation, removal and sorting, record cursors, query texts, the status line,
// table windows, the run's closing line, value formatting, the settings of
// the run and the checks of a script's inputs. Every operation does all of
// its effect or none and throws dbhost::Error on failure; the host stops the
// script and reports the error.
//
// Table names are ":ALIAS:FILE" (":WORK:MAIL.DB"); the file part is a plain
// file name, compared without regard to case.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbhost/cursor.h"
#include "dbhost/error.h"
#include "dbhost/field_type.h"
#include "dbhost/input_needs.h"
#include "dbhost/value.h"

namespace dbhost {

class Host;

// A table name bound without opening the table.
class TableRef {
 public:
  TableRef(Host& host, std::string name) : host_(&host), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // True when the table exists (false too when its alias is not defined).
  bool isTable() const;
  // Removes the table file; throws when it does not exist or cannot go.
  void deleteTable();
  // Drops the binding. The reference must not be used afterwards.
  void unAttach() { host_ = nullptr; }

 private:
  Host* host_;
  std::string name_;
};

// create T like S with f : type ... endCreate
class CreateStatement {
 public:
  CreateStatement(Host& host, std::string name) : host_(host), name_(std::move(name)) {}
  CreateStatement& like(std::string_view source);
  CreateStatement& with(std::string_view field, std::string_view type);
  // Makes the table: an existing one is replaced. A key of S is not carried.
  void endCreate();

 private:
  Host& host_;
  std::string name_;
  std::string like_;
  std::vector<std::pair<std::string, std::string>> fields_;
};

// sort T on f1, f2, ... endSort
class SortStatement {
 public:
  SortStatement(Host& host, std::string name) : host_(host), name_(std::move(name)) {}
  SortStatement& on(std::string_view field);
  // Reorders the table in place, ascending on the fields, blanks first.
  void endSort();

 private:
  Host& host_;
  std::string name_;
  std::vector<std::string> fields_;
};

class Host {
 public:
  virtual ~Host() = default;

  // Defines alias `name` of `type` ("Standard": a directory of tables) at
  // `path`, kept for later commands of the session. REQUIRES: the directory
  // exists; else throws.
  virtual void addAlias(std::string_view name, std::string_view type, std::string_view path) = 0;

  // Defines alias `name` as addAlias() does, for this command only: later
  // commands do not see it and the kept aliases stay as they are. A script
  // checks its inputs through it before it keeps the alias with addAlias().
  // Throws as addAlias() does.
  virtual void addAliasForRun(std::string_view name, std::string_view type, std::string_view path) = 0;

  // The directory of alias `name` as this command sees it, or "" when the
  // alias is not defined.
  virtual std::string aliasPath(std::string_view name) const = 0;

  // The work mark of the directory of alias `alias` (see the README): a
  // script whose tables are only right together marks their directory
  // unfinished before it writes the first of them and finished after the
  // last, and the reports of a directory marked unfinished are refused,
  // naming the script `work` ("MAILPREP") and saying to run it again. Each
  // mark is durable when the call returns. Throws when the alias is not
  // defined or the directory cannot be written.
  virtual void markUnfinished(std::string_view alias, std::string_view work) = 0;
  virtual void markFinished(std::string_view alias, std::string_view work) = 0;
  // Removes the work mark, as a clean-up that removes the tables does: the
  // directory is then as one no script has written. Nothing when the alias
  // is not defined or the directory has no mark.
  virtual void clearMark(std::string_view alias) = 0;

  // The run's setting `key` ("workdir"), or `fallback` when it is not set.
  virtual std::string setting(std::string_view key, std::string_view fallback) const = 0;

  // The run's setting `key` as a whole number of `unit` ("pieces") from
  // `least` to `most`, or its default from the host's table of settings
  // when it is not set. REQUIRES: `key` is in that table. Throws naming the
  // setting, its text, the range and the default when it is anything else.
  virtual int wholeSetting(std::string_view key, std::string_view unit, int least, int most) const = 0;

  // Table `file` ("NAMES.DB") of the working directory `dir` (the folder or
  // server address a script was given for WORK) as a command that one of
  // its messages suggests names it, ready to paste into a shell: a folder's
  // as the path "DIR/FILE" (a word of the shell, shellWord()); a server's as
  // ":ALIAS:FILE" through an alias at that address, one the user keeps
  // beside WORK when there is one (a run that stops before it keeps WORK
  // leaves WORK elsewhere), else WORK.
  virtual std::string tableForCommand(std::string_view dir, std::string_view file) const = 0;

  // Checks an input table against what the script needs of it and returns
  // its fields. Throws, before the script writes anything: needs.ifNoTable
  // when the table is not there; naming the fields missing (and, with
  // listFields, those it has) with needs.ifNoField; naming a text field of
  // another type; naming a reserved field, or with everyFieldQueried one
  // that a query cannot name (a '|' or a blank at an end). The table's own
  // faults throw as tableStructure() does.
  virtual Schema checkTable(const TableNeeds& needs) = 0;

  virtual bool isTable(std::string_view table) = 0;
  // Removes the table. The removals of a run are made durable together,
  // one flush of each directory, when the script ends.
  virtual void deleteTable(std::string_view table) = 0;
  // Makes `table` anew, empty, with `fields`; replaces an existing one.
  virtual void createTable(std::string_view table, const Schema& fields) = 0;
  // The fields of `table`. Throws when it is missing, is not a table the
  // host wrote, or holds a value that breaks its field (named by table,
  // record and field): a script's input checks find a broken list here,
  // before it writes anything.
  virtual Schema tableStructure(std::string_view table) = 0;
  virtual void sortTable(std::string_view table, const std::vector<std::string>& fields) = 0;
  virtual std::unique_ptr<Cursor> openCursor(std::string_view table) = 0;

  // Runs one query-by-example text in one transaction.
  virtual void executeQBEString(std::string_view text) = 0;

  // Puts `text` on the status line.
  virtual void message(std::string_view text) = 0;

  // Formats `value` by the format specification `spec`. "W.3,ET": three
  // decimals, '.', no grouping or sign; blank gives "". Unknown spec throws.
  virtual std::string format(std::string_view spec, const Value& value) = 0;

  // Opens a table window on `table`, shown when the script ends.
  virtual void openTableWindow(std::string_view table) = 0;

  // Sets the run's closing line: one line that says how the run came out
  // and what to do next ("Mailing presorted: 3214 pieces ..."). The host
  // prints it on standard output when the run is over, below all else the
  // run showed: on a terminal once the user has closed the table windows,
  // otherwise after the windows' lines; without windows, when the script
  // ends. A later call replaces the line; a run that fails prints none.
  // Control characters in `text` are shown as visible marks, so the line
  // stays one line.
  virtual void closingMessage(std::string_view text) = 0;

  // The statement forms of the table operations.
  TableRef attach(std::string_view table) { return TableRef(*this, std::string(table)); }
  CreateStatement create(std::string_view table) { return CreateStatement(*this, std::string(table)); }
  SortStatement sort(std::string_view table) { return SortStatement(*this, std::string(table)); }
};

// What the host passes to a script's entry: the host itself.
class Event {
 public:
  explicit Event(Host& host) : host_(host) {}
  Host& host() const { return host_; }

 private:
  Host& host_;
};

}  // namespace dbhost

// A script plug-in exports this entry:
//   extern "C" DBHOST_EXPORT void run(dbhost::Event& eventInfo);
#define DBHOST_EXPORT __attribute__((visibility("default")))

// Reads the tables of a report's data model through the table catalog.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "render/report_definition.h"
#include "render/report_layout.h"
#include "store/catalog.h"
#include "store/read_snapshot.h"

namespace dbhost::render {

// A read snapshot (store/read_snapshot.h) of each store that holds a table
// of `definition`, begun now: while it lives, the report's reads of those
// stores see one instant, so a run that replaces the tables meanwhile is
// either not seen at all or refused (never a mix of two runs' tables).
// Empty while there is no alias WORK (the reads then say so). Throws as
// TableStore::beginSnapshot does.
using ReportSnapshot = std::vector<std::unique_ptr<store::ReadSnapshot>>;
ReportSnapshot snapshotReportTables(store::Catalog& catalog, const ReportDefinition& definition);

// Reads every table of `definition` from alias WORK (the tables are named
// without an alias), in one snapshot of each store, into `rows`: the
// fields shown, every record, in stored order. Throws dbhost::Error
// naming the table when one is missing, and the field when the table lacks
// a field shown or holds it at another position or of another type.
void readReportTables(store::Catalog& catalog, const ReportDefinition& definition, MemoryRowSource& rows);

// Visits the records of `table` (of the data model) in stored order, one at
// a time, with the values of its fields shown in their order; an optional
// field the table lacks is blank. `counted`, when given, is told the
// table's number of records before the first visit. Checks and throws as
// readReportTables. Returns the number of records visited.
long long scanReportTable(store::Catalog& catalog, const ReportDefinition& definition, const TableDef& table,
                          const std::function<void(const std::vector<Value>&)>& visit,
                          const std::function<void(long long records)>& counted = nullptr);

}  // namespace dbhost::render

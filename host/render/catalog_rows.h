// Reads the tables of a report's data model through the table catalog.
#pragma once

#include "render/report_definition.h"
#include "render/report_layout.h"
#include "store/catalog.h"

namespace dbhost::render {

// Reads every table of `definition` from alias WORK (the tables are named
// without an alias), holding a read lock on each directory, into `rows`:
// the fields shown, every record, in stored order. Throws dbhost::Error
// naming the table when one is missing, and the field when the table lacks
// a field shown or holds it at another position or of another type.
void readReportTables(store::Catalog& catalog, const ReportDefinition& definition, MemoryRowSource& rows);

}  // namespace dbhost::render

// The ways of query/ways/way.h, one object each, stateless: what a run
// shares lives in its WayRun (ways/way_run.h).
//   member set    (link)  a change's link tested by a hash set of its keys
//                         instead of its IN (ways/member_set.h)
//   rewrite       (alone) a change that touches half of its target's pages or
//                         more written anew (ways/table_rewrite.h)
//   direct fill   (unattached) the first statement's rows laid into the
//                         staged file's pages (ways/direct_fill.h)
//   grouped count a select of groups and counts counted in memory
//                         (ways/group_counter.h)
//   ranked scan   an insert's records numbered by a rank over its source's
//                         scan (ways/ranked_scan.h)
//   copy          an insert into an empty table made as a copy of
//                         INSERTED.DB (ways/table_copy.h)
//   member set    (each statement that tests the link) its SQL with the
//                         link tested by the set
//   plain         the statement as compiled
#pragma once

#include "query/ways/way.h"

namespace dbhost::query {

const QueryWay& memberKeysWay();
const QueryWay& rewriteWay();
const QueryWay& directFillWay();
const QueryWay& groupedCountWay();
const QueryWay& rankedScanWay();
const QueryWay& copyWay();
const QueryWay& memberTestWay();
const QueryWay& plainWay();

}  // namespace dbhost::query

// The lines of a label: a line of the definition ("{City}, {State} {Zip}")
// parsed into texts and fields, and composed from a record's values.
#pragma once

#include <string>
#include <vector>

#include "dbhost/value.h"
#include "render/report_definition.h"

namespace dbhost::render {

// Parses `text`: fields in braces, texts between them. Every field must be a
// field shown of `master`. Throws dbhost::Error saying what is wrong (an
// unknown field, a brace without its pair, a line without a field).
LabelLineDef parseLabelLine(const std::string& text, const TableDef& master);

// The lines of one label: the definition's lines composed from `record`
// (values in the order of the master table's fields shown, each trimmed),
// lines whose fields are all blank left out. A line break inside a value
// (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029) starts a line of the label;
// every other control character is shown as a space; lines left empty by
// a break are left out as blank lines are. No line holds a control
// character.
std::vector<std::string> composeLabelLines(const LabelsDef& labels, const std::vector<Value>& record);

}  // namespace dbhost::render

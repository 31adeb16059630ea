// What a cursor's set() stores of a value, the same on every kind of store:
// the value as its field stores it, and an alpha text whole or not at all.
#pragma once

#include "dbhost/field_type.h"
#include "dbhost/value.h"

namespace dbhost::store {

// `value` as field `target` stores it (storedValue). Throws dbhost::Error
// naming the field for a value of the wrong kind, and for an alpha text
// longer than the field, with its length and the field's width: cut, a
// separator or a name would be garbled without a word.
Value editedValue(const Value& value, const Field& target);

}  // namespace dbhost::store

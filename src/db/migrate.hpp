#pragma once

// Brings a library file from its schema version (0 for a new file) to SCHEMA_VERSION in one
// write transaction, or leaves it untouched.

#include "db/sqlite.hpp"

#include <string>
#include <string_view>

namespace fenwa::db {

// One index or trigger of a table, saved before the table is rebuilt and replayed after.
struct SchemaObject {
    std::string type;
    std::string name;
    std::string sql;
};

Result<void> migrate(Connection& connection);

// Adds one column to `tracks` unless a column of that name is there already.
Result<void> add_column_if_missing(Connection& connection, std::string_view column,
                                   std::string_view declaration);

Result<SchemaObject> schema_object_from_row(const Row& row);

// The first "id INTEGER PRIMARY KEY" becomes "id INTEGER PRIMARY KEY AUTOINCREMENT".
std::string with_autoincrement(std::string_view text);

} // namespace fenwa::db

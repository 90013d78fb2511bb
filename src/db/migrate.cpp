/*
 * Brings a library database up to SCHEMA_VERSION. migrate reads user_version: an equal version
 * returns at once and a newer one fails with a message. Otherwise it switches foreign keys off,
 * runs migrate_in_transaction inside one immediate transaction, and then restores the earlier
 * foreign-key setting whether or not the steps succeeded. Each numbered step up to 4 runs only
 * when the stored version is below it, and sets user_version when done, so a failure anywhere
 * rolls back every step. rebuild_table recreates a table so that its integer id becomes
 * AUTOINCREMENT, keeping its indexes and triggers.
 */
#include "db/migrate.hpp"

#include "db/connection.hpp"
#include "db/schema.hpp"

#include <fmt/format.h>

#include <vector>

namespace fenwa::db {

namespace {

// Matched as plain text inside a CREATE TABLE body; with_autoincrement replaces only the first
// occurrence.
constexpr std::string_view PLAIN_ID = "id INTEGER PRIMARY KEY";
constexpr std::string_view AUTOINCREMENT_ID = "id INTEGER PRIMARY KEY AUTOINCREMENT";

AppError message(std::string text) {
    return AppError(AppError::Message{std::move(text)});
}

AppError newer_schema(int version) {
    return message(fmt::format("This library uses schema {}, newer than this app supports ({}). "
                               "Open it with the newer app.",
                               version, SCHEMA_VERSION));
}

// Reads the table's stored CREATE statement from sqlite_schema; a table that isn't there gives a
// no-rows error.
Result<void> rebuild_table(Connection& connection, std::string_view table) {
    std::string definition;
    {
        auto stmt = connection.prepare("SELECT sql FROM sqlite_schema WHERE type = 'table' AND "
                                       "name = ?1");
        if (!stmt)
            return std::unexpected(stmt.error());
        if (auto r = stmt->bind_text(1, table); !r)
            return r;
        auto has_row = stmt->step();
        if (!has_row)
            return std::unexpected(has_row.error());
        if (!*has_row)
            return std::unexpected(AppError(DbError::no_rows()));
        auto sql = stmt->row().get_text(0);
        if (!sql)
            return std::unexpected(sql.error());
        definition = std::move(*sql);
    }

    auto open_paren = definition.find('(');
    if (open_paren == std::string::npos)
        return std::unexpected(message(fmt::format("Invalid {} table definition.", table)));
    // The body runs from just after the first '(' to the end, closing parenthesis included, which
    // is why the CREATE format below supplies only the opening "(".
    std::string_view body = std::string_view(definition).substr(open_paren + 1);
    // A table already carrying AUTOINCREMENT is left as it is, so running the step again changes
    // nothing.
    if (body.find("PRIMARY KEY AUTOINCREMENT") != std::string_view::npos)
        return {};
    // Any other id shape is refused, and the error rolls back the whole transaction.
    if (body.find(PLAIN_ID) == std::string_view::npos)
        return std::unexpected(message(
            fmt::format("Unsupported {} ID definition; migration was rolled back.", table)));

    // DROP TABLE removes a table's indexes and triggers, so their SQL is saved first and replayed
    // after the rename. The sql IS NOT NULL filter leaves out the automatic indexes SQLite keeps
    // without SQL text.
    std::vector<SchemaObject> saved;
    {
        auto stmt = connection.prepare(
            "SELECT type, name, sql FROM sqlite_schema "
            "WHERE tbl_name = ?1 AND type IN ('index', 'trigger') AND sql IS NOT NULL");
        if (!stmt)
            return std::unexpected(stmt.error());
        if (auto r = stmt->bind_text(1, table); !r)
            return r;
        for (;;) {
            auto has_row = stmt->step();
            if (!has_row)
                return std::unexpected(has_row.error());
            if (!*has_row)
                break;
            auto object = schema_object_from_row(stmt->row());
            if (!object)
                return std::unexpected(object.error());
            saved.push_back(std::move(*object));
        }
    }

    // Only triggers are dropped here; indexes go with the DROP TABLE below, and both kinds are
    // recreated from saved afterwards.
    for (const auto& object : saved) {
        if (object.type != "trigger")
            continue;
        if (auto r = connection.execute_batch("DROP TRIGGER " + quote_identifier(object.name)); !r)
            return r;
    }

    // The copy is built under table + "_v3" and then renamed to the original name. SELECT * lines
    // up because the new table reuses the same body and therefore the same column order.
    std::string copy_name = std::string(table) + "_v3";
    std::string batch =
        fmt::format("CREATE TABLE {0} ({1};\nINSERT INTO {0} SELECT * FROM {2};\nDROP TABLE "
                    "{2};\nALTER TABLE {0} RENAME TO {2};",
                    quote_identifier(copy_name), with_autoincrement(body), quote_identifier(table));
    if (auto r = connection.execute_batch(batch); !r)
        return r;

    // Replays each saved index and trigger against the renamed table.
    for (const auto& object : saved) {
        if (auto r = connection.execute_batch(object.sql); !r)
            return r;
    }
    return {};
}

// Steps 7 to 11 of the migration, inside the open transaction.
Result<void> migrate_in_transaction(Connection& connection) {
    // The version is read again under the immediate transaction's write lock instead of reusing
    // migrate's earlier read.
    auto read = read_user_version(connection);
    if (!read)
        return std::unexpected(read.error());
    int version = *read;
    if (version > SCHEMA_VERSION)
        return std::unexpected(newer_schema(version));

    // A version of 0 or below is treated as an empty database and gets the V1 script.
    if (version <= 0) {
        if (auto r = connection.execute_batch(schema::V1_SCRIPT); !r)
            return r;
        if (auto r = set_user_version_pragma(connection, 1); !r)
            return r;
        version = 1;
    }
    if (version < 2) {
        // add_column_if_missing skips columns that already exist, so this loop succeeds even when
        // some v2 columns are present.
        for (const auto& addition : schema::V2_COLUMNS) {
            if (auto r = add_column_if_missing(connection, addition.column, addition.declaration);
                !r)
                return r;
        }
        if (auto r = connection.execute_batch(schema::V2_RATING_INDEX); !r)
            return r;
        if (auto r = connection.execute_batch(schema::FTS_REBUILD); !r)
            return r;
        if (auto r = set_user_version_pragma(connection, 2); !r)
            return r;
        version = 2;
    }
    if (version < 3) {
        for (auto table : schema::V3_REBUILT_TABLES) {
            if (auto r = rebuild_table(connection, table); !r)
                return r;
        }
        if (auto r = connection.execute_batch(schema::FTS_REBUILD); !r)
            return r;
        if (auto r = set_user_version_pragma(connection, 3); !r)
            return r;
        version = 3;
    }
    if (version < 4) {
        if (auto r = connection.execute_batch(schema::V4_SCRIPT); !r)
            return r;
        if (auto r = set_user_version_pragma(connection, 4); !r)
            return r;
    }

    auto broken = connection.query_i64("SELECT EXISTS(SELECT 1 FROM pragma_foreign_key_check)");
    if (!broken)
        return std::unexpected(broken.error());
    if (*broken != 0)
        return std::unexpected(
            message("The library has broken playlist references. Migration was rolled back."));
    return {};
}

} // namespace

// "id INTEGER PRIMARY KEY, name TEXT)" becomes "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)";
// text without the plain id is returned unchanged.
std::string with_autoincrement(std::string_view text) {
    std::string out(text);
    auto at = out.find(PLAIN_ID);
    if (at != std::string::npos)
        out.replace(at, PLAIN_ID.size(), AUTOINCREMENT_ID);
    return out;
}

Result<SchemaObject> schema_object_from_row(const Row& row) {
    // Columns 0, 1 and 2 are type, name and sql; if get_text fails on any of them, the whole row
    // fails.
    auto type = row.get_text(0);
    if (!type)
        return std::unexpected(type.error());
    auto name = row.get_text(1);
    if (!name)
        return std::unexpected(name.error());
    auto sql = row.get_text(2);
    if (!sql)
        return std::unexpected(sql.error());
    return SchemaObject{std::move(*type), std::move(*name), std::move(*sql)};
}

Result<void> add_column_if_missing(Connection& connection, std::string_view column,
                                   std::string_view declaration) {
    constexpr std::string_view table = "tracks";
    {
        auto stmt = connection.prepare("PRAGMA table_info(" + quote_identifier(table) + ")");
        if (!stmt)
            return std::unexpected(stmt.error());
        for (;;) {
            auto has_row = stmt->step();
            if (!has_row)
                return std::unexpected(has_row.error());
            if (!*has_row)
                break;
            // Column 1 of table_info is the column name; a match returns success without altering
            // the table.
            auto name = stmt->row().get_text(1);
            if (!name)
                return std::unexpected(name.error());
            if (*name == column)
                return {};
        }
    }
    // The declaration is one of the program's fixed column declarations.
    return connection.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {} {};",
                                                quote_identifier(table), quote_identifier(column),
                                                declaration));
}

Result<void> migrate(Connection& connection) {
    auto version = read_user_version(connection);
    if (!version)
        return std::unexpected(version.error());
    if (*version > SCHEMA_VERSION)
        return std::unexpected(newer_schema(*version));
    if (*version == SCHEMA_VERSION)
        return {};

    // The current setting is remembered so that it can be restored after the transaction.
    auto foreign_keys = connection.query_i64("PRAGMA foreign_keys");
    if (!foreign_keys)
        return std::unexpected(foreign_keys.error());
    bool foreign_keys_were_on = *foreign_keys != 0;

    // Only honoured outside a transaction; the table rebuild must not cascade its drops.
    if (auto r = set_foreign_keys_pragma(connection, false); !r)
        return r;

    Result<void> outcome;
    {
        // An immediate transaction takes the write lock as it begins.
        auto transaction = Transaction::begin(connection, TransactionKind::Immediate);
        if (!transaction) {
            outcome = std::unexpected(transaction.error());
        } else {
            outcome = migrate_in_transaction(connection);
            if (outcome)
                outcome = transaction->commit();
            // A failure leaves the transaction to its destructor, which rolls it back.
        }
    }

    // Runs after the transaction has committed or rolled back. A failed restore is returned in
    // place of the migration's own outcome.
    if (auto restored = set_foreign_keys_pragma(connection, foreign_keys_were_on); !restored)
        return restored;
    return outcome;
}

} // namespace fenwa::db

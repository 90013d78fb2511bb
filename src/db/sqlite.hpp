#pragma once

// A thin owner of SQLite handles: one connection, its prepared statements, row reading and
// transactions. Every failure comes back as an `AppError::Database` carrying SQLite's extended
// result code and message. Values always travel as bound parameters; SQL text handed to
// `prepare` or `execute_batch` is the program's own.

#include "error/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace fenwa::db {

class Connection;

// Column storage classes, as SQLite reports them.
enum class ValueType { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

// The name SQLite's own messages and ours use for a storage class ("Integer", "Real", ...).
std::string_view value_type_name(ValueType type);

// The current row of a statement that has just stepped onto a row. Valid until the statement
// steps again or is reset.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    int column_count() const;
    ValueType type(int index) const;
    bool is_null(int index) const { return type(index) == ValueType::Null; }
    std::string_view column_name(int index) const;

    // Raw reads: no type check, SQLite's own conversions apply.
    std::int64_t int64(int index) const;
    double real(int index) const;
    std::string_view text(int index) const;

    // Checked reads: the stored value must have the named type, else a database error that
    // names the column.
    Result<std::int64_t> get_i64(int index) const;
    Result<std::optional<std::int64_t>> get_opt_i64(int index) const;
    // Text must be TEXT holding valid UTF-8.
    Result<std::string> get_text(int index) const;
    Result<std::optional<std::string>> get_opt_text(int index) const;
    // REAL or INTEGER.
    Result<std::optional<double>> get_opt_real(int index) const;

    // The error for a value of the wrong type at `index`.
    DbError type_error(int index) const;

private:
    sqlite3_stmt* stmt_;
};

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Result<void> bind_i64(int index, std::int64_t value);
    Result<void> bind_real(int index, double value);
    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_null(int index);
    Result<void> bind_opt_i64(int index, std::optional<std::int64_t> value);
    Result<void> bind_opt_real(int index, std::optional<double> value);
    Result<void> bind_opt_text(int index, const std::optional<std::string>& value);

    // One step: true when a row is ready (read it through `row()`), false when done.
    Result<bool> step();
    // Steps to completion, ignoring any rows.
    Result<void> run();
    // Rewinds so that the statement can run again; bindings stay.
    void reset();
    void clear_bindings();

    Row row() const { return Row(stmt_); }
    int parameter_count() const;

private:
    friend class Connection;
    Statement(Connection* connection, sqlite3_stmt* stmt) : connection_(connection), stmt_(stmt) {}
    Result<void> check_bind(int rc);

    Connection* connection_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// One SQLite connection. It belongs to the thread that opened it and is never shared, so it is
// opened without SQLite's own mutexes and can only be moved, not copied.
class Connection {
public:
    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens (creating when missing) the file with read-write access and no URI parsing, so a
    // path that begins with "file:" stays a path. Extended result codes are switched on. Sets
    // nothing else up: `db::open` does that.
    static Result<Connection> open_file(const std::filesystem::path& path);

    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    Result<Statement> prepare(std::string_view sql);
    // Runs one or more statements of the program's own text, without parameters.
    Result<void> execute_batch(std::string_view sql);
    // Prepares one statement, steps it once and ignores any row it answers with.
    Result<void> execute_once(std::string_view sql);
    // Runs a query that must answer one integer in its first row.
    Result<std::int64_t> query_i64(std::string_view sql);

    Result<void> set_busy_timeout(std::chrono::milliseconds timeout);
    bool is_autocommit() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;

    // The connection's current error: extended code and message.
    DbError last_error() const;
    DbError error_for(int rc) const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// How a transaction begins.
enum class TransactionKind { Deferred, Immediate, Exclusive };

// A transaction that rolls back when dropped without `commit`. One that joined the caller's
// transaction neither commits nor rolls back: the caller decides.
class Transaction {
public:
    // Always begins a transaction; inside another one this fails with SQLite's error.
    static Result<Transaction> begin(Connection& connection, TransactionKind kind);
    // Begins one only when the connection is in autocommit mode, else joins the open one.
    static Result<Transaction> begin_or_join(Connection& connection, TransactionKind kind);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    bool owns() const { return owned_; }
    // Commits an owned transaction (a failed COMMIT is rolled back and its error returned);
    // does nothing for a joined one.
    Result<void> commit();
    // Rolls an owned, still open transaction back; errors of the rollback are ignored.
    void rollback();

private:
    Transaction(Connection* connection, bool owned) : connection_(connection), owned_(owned) {}
    Connection* connection_ = nullptr;
    bool owned_ = false;
    bool done_ = false;
};

// The text with every double quote doubled.
std::string escape_identifier_quotes(std::string_view text);

// The quoted form of an identifier: in double quotes, every double quote doubled. The only way
// a name found in the database goes into SQL text.
std::string quote_identifier(std::string_view name);

} // namespace fenwa::db

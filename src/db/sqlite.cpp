/*
 * Wraps SQLite's C handles in move-only owners: a Connection owns a `sqlite3` handle, each
 * Statement it prepares owns a `sqlite3_stmt`, and a Row reads the current row of a statement
 * without owning anything. Each failing SQLite call is turned into a DbError through `error_of`,
 * which chooses between the connection's message and SQLite's generic text for the code.
 * Transactions run BEGIN, COMMIT and ROLLBACK through `execute_batch` on a borrowed connection,
 * which therefore has to outlive them.
 */
#include "db/sqlite.hpp"

#include "util/unicode.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <climits>
#include <utility>

namespace fenwa::db {

namespace {

// Without a connection there is no message of its own, only SQLite's text for the code.
DbError error_of(sqlite3* db, int rc) {
    if (db == nullptr)
        return DbError{rc, sqlite3_errstr(rc)};
    // The connection's message belongs to its most recent failure; when the code at hand is
    // another one (a bind refused before any statement ran), SQLite's text for the code is the
    // honest description.
    int current = sqlite3_extended_errcode(db);
    // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE (2067) and SQLITE_CONSTRAINT (19)
    // both give 19, so a primary code still picks up the connection's detailed message.
    if (current == rc || (current & 0xff) == (rc & 0xff))
        return DbError{rc, sqlite3_errmsg(db)};
    return DbError{rc, sqlite3_errstr(rc)};
}

int to_sqlite_length(std::size_t size) {
    // SQLite takes lengths as int; -1 marks a size beyond INT_MAX, which callers refuse as
    // SQLITE_TOOBIG instead of passing on, since a negative length would make SQLite read up to a
    // NUL.
    return size > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(size);
}

} // namespace

std::string_view value_type_name(ValueType type) {
    switch (type) {
    case ValueType::Integer:
        return "Integer";
    case ValueType::Real:
        return "Real";
    case ValueType::Text:
        return "Text";
    case ValueType::Blob:
        return "Blob";
    case ValueType::Null:
        return "Null";
    }
    // Reached only for a value outside the enum, such as a cast integer.
    return "Null";
}

// ---- Row ----

int Row::column_count() const {
    return sqlite3_column_count(stmt_);
}

ValueType Row::type(int index) const {
    // The cast holds because the enum values equal SQLite's type codes 1 to 5.
    return static_cast<ValueType>(sqlite3_column_type(stmt_, index));
}

std::string_view Row::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? std::string_view(name) : std::string_view();
}

std::int64_t Row::int64(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

double Row::real(int index) const {
    return sqlite3_column_double(stmt_, index);
}

std::string_view Row::text(int index) const {
    // The text is fetched before its length, so the byte count is that of the UTF-8 form SQLite
    // just produced; a NULL column gives a null pointer and an empty view.
    auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (data == nullptr)
        return {};
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

DbError Row::type_error(int index) const {
    // Gives, for example, "Invalid column type Null at index: 2, name: title".
    return DbError{SQLITE_MISMATCH,
                   fmt::format("Invalid column type {} at index: {}, name: {}",
                               value_type_name(type(index)), index, column_name(index))};
}

Result<std::int64_t> Row::get_i64(int index) const {
    if (type(index) != ValueType::Integer)
        return std::unexpected(AppError(type_error(index)));
    return int64(index);
}

Result<std::optional<std::int64_t>> Row::get_opt_i64(int index) const {
    auto t = type(index);
    if (t == ValueType::Null)
        return std::optional<std::int64_t>();
    if (t != ValueType::Integer)
        return std::unexpected(AppError(type_error(index)));
    return std::optional<std::int64_t>(int64(index));
}

Result<std::string> Row::get_text(int index) const {
    if (type(index) != ValueType::Text)
        return std::unexpected(AppError(type_error(index)));
    auto value = text(index);
    // A TEXT value can hold bytes that are not UTF-8; the check makes every returned string valid
    // UTF-8.
    if (!util::is_valid_utf8(value))
        return std::unexpected(AppError(
            DbError{SQLITE_MISMATCH, fmt::format("Invalid UTF-8 text at index: {}, name: {}", index,
                                                 column_name(index))}));
    return std::string(value);
}

Result<std::optional<std::string>> Row::get_opt_text(int index) const {
    if (type(index) == ValueType::Null)
        return std::optional<std::string>();
    auto value = get_text(index);
    if (!value)
        return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

Result<std::optional<double>> Row::get_opt_real(int index) const {
    switch (type(index)) {
    case ValueType::Null:
        return std::optional<double>();
    case ValueType::Real:
    // An INTEGER is read through SQLite's conversion, so 3 comes back as 3.0.
    case ValueType::Integer:
        return std::optional<double>(real(index));
    default:
        return std::unexpected(AppError(type_error(index)));
    }
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // The self-move guard keeps the statement from finalizing the handle it is about to keep.
    if (this != &other) {
        if (stmt_)
            sqlite3_finalize(stmt_);
        connection_ = std::exchange(other.connection_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_)
        sqlite3_finalize(stmt_);
}

Result<void> Statement::check_bind(int rc) {
    if (rc == SQLITE_OK)
        return {};
    // `sqlite3_db_handle` gives the statement's own connection, so `error_of` can use its message
    // when the codes match.
    return std::unexpected(AppError(error_of(sqlite3_db_handle(stmt_), rc)));
}

Result<void> Statement::bind_i64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind_real(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind_text(int index, std::string_view value) {
    int length = to_sqlite_length(value.size());
    if (length < 0)
        return std::unexpected(AppError(DbError{SQLITE_TOOBIG, "string or blob too big"}));
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end as soon as the bind
    // returns.
    return check_bind(sqlite3_bind_text(stmt_, index, value.data(), length, SQLITE_TRANSIENT));
}

Result<void> Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::bind_opt_i64(int index, std::optional<std::int64_t> value) {
    return value ? bind_i64(index, *value) : bind_null(index);
}

Result<void> Statement::bind_opt_real(int index, std::optional<double> value) {
    return value ? bind_real(index, *value) : bind_null(index);
}

Result<void> Statement::bind_opt_text(int index, const std::optional<std::string>& value) {
    return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    auto error = error_of(sqlite3_db_handle(stmt_), rc);
    // Leaves the statement ready to run again and releases what the failed step held.
    sqlite3_reset(stmt_);
    return std::unexpected(AppError(std::move(error)));
}

Result<void> Statement::run() {
    for (;;) {
        auto more = step();
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
    }
    // Rewound after SQLITE_DONE so the next `run` or `step` starts fresh; bindings stay.
    sqlite3_reset(stmt_);
    return {};
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

void Statement::clear_bindings() {
    sqlite3_clear_bindings(stmt_);
}

int Statement::parameter_count() const {
    return sqlite3_bind_parameter_count(stmt_);
}

// ---- Connection ----

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    if (db_)
        sqlite3_close_v2(db_);
}

Result<Connection> Connection::open_file(const std::filesystem::path& path) {
    // SQLite counts every allocation under one process-wide lock unless told not to; connections
    // working side by side (the scan's, the search's) then queue on it. Only possible before
    // SQLite's first use, so the first open does it.
    static const bool uncounted = [] {
        (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)uncounted;
    sqlite3* db = nullptr;
    // The system's SQLite reads "file:" names as URIs even without SQLITE_OPEN_URI; a relative
    // path is anchored at "./" so that a name beginning with "file:" stays a file name.
    std::string text = path.native();
    // A relative name such as "file:x.db" becomes "./file:x.db".
    if (path.is_relative())
        text.insert(0, "./");
    // With SQLITE_OPEN_NOMUTEX, keeping each connection on one thread is left to its owner.
    int rc =
        sqlite3_open_v2(text.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // `sqlite3_open_v2` can hand back a handle even on failure; its message is read before the
        // handle is closed.
        DbError error = db ? DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)}
                           : DbError{rc, sqlite3_errstr(rc)};
        if (db)
            sqlite3_close_v2(db);
        return std::unexpected(AppError(std::move(error)));
    }
    // Turned on right after opening, so every code later read from this connection is extended.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int length = to_sqlite_length(sql.size());
    if (length < 0)
        return std::unexpected(AppError(DbError{SQLITE_TOOBIG, "string or blob too big"}));
    int rc = sqlite3_prepare_v2(db_, sql.data(), length, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt)
            sqlite3_finalize(stmt);
        return std::unexpected(AppError(error_of(db_, rc)));
    }
    // Text holding only white space or comments compiles to no statement with SQLITE_OK; that is
    // reported as misuse rather than returning a Statement with no handle.
    if (stmt == nullptr)
        return std::unexpected(AppError(DbError{SQLITE_MISUSE, "empty statement"}));
    return Statement(this, stmt);
}

Result<void> Connection::execute_batch(std::string_view sql) {
    // Copied so that `sqlite3_exec` gets the NUL-terminated string it requires.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // SQLite allocates the message; it is copied into the error and then freed with
        // `sqlite3_free`.
        DbError error{sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(rc)};
        sqlite3_free(message);
        return std::unexpected(AppError(std::move(error)));
    }
    return {};
}

Result<void> Connection::execute_once(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt)
        return std::unexpected(stmt.error());
    // Only the first step runs; the rest of a multi-row statement is left undone when `stmt` is
    // finalized at scope end.
    auto stepped = stmt->step();
    if (!stepped)
        return std::unexpected(stepped.error());
    return {};
}

Result<std::int64_t> Connection::query_i64(std::string_view sql) {
    auto stmt = prepare(sql);
    if (!stmt)
        return std::unexpected(stmt.error());
    auto has_row = stmt->step();
    if (!has_row)
        return std::unexpected(has_row.error());
    if (!*has_row)
        return std::unexpected(AppError(DbError::no_rows()));
    // Only the first column of the first row counts; a NULL or non-integer there is a type error.
    return stmt->row().get_i64(0);
}

Result<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
    auto ms = timeout.count();
    // Negative values become 0 and values past INT_MAX become INT_MAX; 3000000000 ms is held at
    // INT_MAX.
    int value = ms > INT_MAX ? INT_MAX : (ms < 0 ? 0 : static_cast<int>(ms));
    int rc = sqlite3_busy_timeout(db_, value);
    if (rc != SQLITE_OK)
        return std::unexpected(AppError(error_of(db_, rc)));
    return {};
}

bool Connection::is_autocommit() const {
    return sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

DbError Connection::last_error() const {
    return DbError{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
}

DbError Connection::error_for(int rc) const {
    return error_of(db_, rc);
}

// ---- Transaction ----

namespace {

std::string_view begin_text(TransactionKind kind) {
    switch (kind) {
    case TransactionKind::Immediate:
        return "BEGIN IMMEDIATE";
    case TransactionKind::Exclusive:
        return "BEGIN EXCLUSIVE";
    case TransactionKind::Deferred:
        break;
    }
    // Deferred, and any value outside the enum, give BEGIN DEFERRED.
    return "BEGIN DEFERRED";
}

} // namespace

Result<Transaction> Transaction::begin(Connection& connection, TransactionKind kind) {
    auto begun = connection.execute_batch(begin_text(kind));
    if (!begun)
        return std::unexpected(begun.error());
    return Transaction(&connection, true);
}

Result<Transaction> Transaction::begin_or_join(Connection& connection, TransactionKind kind) {
    // Inside an open transaction it returns a non-owning Transaction that `commit` and `rollback`
    // leave alone.
    if (!connection.is_autocommit())
        return Transaction(&connection, false);
    return begin(connection, kind);
}

// The moved-from side gets a null connection and `done_` true, so its destructor does nothing.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), owned_(other.owned_),
      done_(std::exchange(other.done_, true)) {}

Transaction::~Transaction() {
    // Does nothing after a successful commit, since `done_` is set then.
    rollback();
}

Result<void> Transaction::commit() {
    if (!owned_ || done_ || connection_ == nullptr)
        return {};
    auto committed = connection_->execute_batch("COMMIT");
    if (!committed) {
        // A failed COMMIT is followed by a rollback so the connection does not stay inside the
        // transaction.
        rollback();
        return committed;
    }
    done_ = true;
    return {};
}

void Transaction::rollback() {
    if (!owned_ || done_ || connection_ == nullptr)
        return;
    // `done_` is set first, so a failed ROLLBACK is never tried again.
    done_ = true;
    // SQLite may already have ended the transaction on its own after an error; ROLLBACK is only
    // sent while one is still open.
    if (!connection_->is_autocommit())
        (void)connection_->execute_batch("ROLLBACK");
}

std::string escape_identifier_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        // `a"b` becomes `a""b`, and `quote_identifier` makes it `"a""b"`.
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    return out;
}

std::string quote_identifier(std::string_view name) {
    return "\"" + escape_identifier_quotes(name) + "\"";
}

} // namespace fenwa::db

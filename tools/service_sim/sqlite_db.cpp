/*
 * Wraps one SQLite connection so that resources are released by destructors and errors become
 * exceptions. SqliteDb owns the connection and a cache of prepared statements, Statement lends one
 * of these to a caller, and Transaction brackets a group of writes. A caller prepares, binds,
 * steps and reads columns; the handle's destructor then readies the statement for reuse. Two live
 * handles for the same SQL would share one cursor, so a handle must be gone before its SQL is
 * prepared again.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

#include <stdexcept>

namespace veltrix::service_sim {

namespace {

[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    // The message belongs to the connection's most recent call, so it must be read before anything
    // else uses db.
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

} // namespace

Statement::Statement(sqlite3 *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) { }

Statement::~Statement()
{
    // Reset ends the run and any read lock a half-read SELECT holds, but leaves bound values in
    // place, hence the separate clear.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        fail(m_db, "SQLite bind");
}

Statement &Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may point at a temporary.
    check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bind(int index, const std::optional<std::string> &text)
{
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

Statement &Statement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

Statement &Statement::bindBlob(int index, const void *data, std::size_t size)
{
    // Copied like text; a null data pointer binds NULL whatever the size.
    check(sqlite3_bind_blob(m_stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_db, "SQLite step");
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    // Keeps the bindings, so a loop need only rebind the values that change.
    sqlite3_reset(m_stmt);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const
{
    // The text comes before its length because SQLite may convert the value in the first call, and
    // the count must describe the converted form.
    const auto *p = sqlite3_column_text(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string(reinterpret_cast<const char *>(p), static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string Statement::blob(int column) const
{
    const void *p = sqlite3_column_blob(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string(static_cast<const char *>(p), static_cast<std::size_t>(n)) : std::string();
}

SqliteDb::SqliteDb(const std::string &path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const std::string name = path.empty() ? std::string(":memory:") : path;
    if (sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It holds the message and must
        // be closed here, since a throwing constructor never reaches its destructor.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open database " + name + ": " + message);
    }
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteDb::~SqliteDb()
{
    // Statements go first: sqlite3_close refuses a connection that still has some.
    for (auto &entry : m_cache)
        sqlite3_finalize(entry.second);
    sqlite3_close(m_db);
}

void SqliteDb::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SQLite: " + message);
    }
}

// Statements are cached by the address of their SQL literal: every caller passes a
// string literal, so the address names the statement.
Statement SqliteDb::prepare(const char *sql)
{
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            fail(m_db, "SQLite prepare");
        it = m_cache.emplace(sql, stmt).first;
    }
    return Statement(m_db, it->second);
}

std::int64_t SqliteDb::changes() const
{
    return sqlite3_changes64(m_db);
}

Transaction::Transaction(SqliteDb &db) : m_db(db)
{
    // IMMEDIATE takes the write lock now, so a conflict shows here and not halfway through the
    // writes.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            // This may run while another exception unwinds, and a second one escaping would end
            // the program.
            m_db.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Set only once COMMIT has succeeded, so a failed commit is still rolled back.
    m_done = true;
}

} // namespace veltrix::service_sim

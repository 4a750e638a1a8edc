/*
 * Wraps one prepared SQLite statement that is finalised when it is destroyed or replaced. A move
 * leaves the source empty, and binds return the statement so they can be chained.
 */
#include "history/sql_statement.h"

#include <sqlite3.h>

#include <utility>

namespace velmora {

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) {
    // The length is passed, so the text need not end in a zero byte; any text after the first
    // statement is not prepared.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
        // Releases whatever the failed prepare left; sqlite3_finalize does nothing for a null
        // pointer.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(statement_);
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    // Without this check, a self-move would finalise the statement it keeps.
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

SqlStatement& SqlStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

SqlStatement& SqlStatement::bind_blob(int index, std::string_view bytes) {
    // A zero-length blob, not NULL, for the empty text.
    sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                        SQLITE_TRANSIENT);
    return *this;
}

SqlStatement& SqlStatement::bind_null(int index) {
    sqlite3_bind_null(statement_, index);
    return *this;
}

int SqlStatement::step() {
    // An unprepared statement reports SQLITE_MISUSE, so loops waiting for SQLITE_ROW end at once.
    return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE;
}

void SqlStatement::reset() {
    // After a reset, the old parameters are cleared to NULL rather than kept.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::int64_t SqlStatement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

bool SqlStatement::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string SqlStatement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    // NULL and an empty blob both give the empty string; is_null tells them apart.
    if (bytes == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

int run_sql(sqlite3* db, const char* sql) {
    // No row callback, and no error text is returned; only the code.
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace velmora

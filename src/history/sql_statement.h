// A prepared SQLite statement that finalises itself, with the few binds and
// column reads the history needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

class SqlStatement {
  public:
    SqlStatement() = default;
    // Invalid (valid() false) when the text does not prepare.
    SqlStatement(sqlite3* db, std::string_view sql);
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool valid() const { return statement_ != nullptr; }
    // Parameters count from 1. Blobs are copied.
    SqlStatement& bind(int index, std::int64_t value);
    SqlStatement& bind_blob(int index, std::string_view bytes);
    SqlStatement& bind_null(int index);
    // SQLITE_ROW, SQLITE_DONE or the error code.
    int step();
    // Ready to run again with the same or new parameters.
    void reset();

    // Columns count from 0.
    std::int64_t integer(int column) const;
    bool is_null(int column) const;
    std::string blob(int column) const;

  private:
    sqlite3_stmt* statement_ = nullptr;
};

// Runs statements that return no rows; the SQLite result code.
int run_sql(sqlite3* db, const char* sql);

}  // namespace velmora

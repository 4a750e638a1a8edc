// Another program holding a history file to itself: a WAL database in
// exclusive locking mode that has written a table of its own, kept so until
// this object goes.
#pragma once

#include <sqlite3.h>

#include <filesystem>

namespace velmora::testing {

class ForeignLock {
  public:
    explicit ForeignLock(const std::filesystem::path& file) {
        held_ = sqlite3_open(reinterpret_cast<const char*>(file.u8string().c_str()), &db_) ==
                    SQLITE_OK &&
                sqlite3_exec(db_,
                             "PRAGMA journal_mode = WAL; PRAGMA locking_mode = EXCLUSIVE;"
                             "CREATE TABLE mine(x); INSERT INTO mine VALUES(1);",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~ForeignLock() { sqlite3_close(db_); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    bool held() const { return held_; }

  private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace velmora::testing

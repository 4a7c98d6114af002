#pragma once
// The physical floor of a write: the rows an operation stored, read back from the database as
// SQLite keeps them, then written again by a bare writer (sqlite3 C API, statements prepared once,
// every value bound exactly as captured) on a connection of its own set up as the program's
// connection sets its own. The ratio of an operation to its floor is what the program spends
// beyond the writing itself.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

// The rows of one table, every column in the table's order, values copied exactly.
struct TFloorTable {
    QString table;
    QStringList columns;
    std::vector<std::vector<std::shared_ptr<sqlite3_value>>> rows;
};

// What one declaration stored: its header (detail blob included), its period rows and the
// qualification rows of those periods.
struct TFloorDeclaration {
    TFloorTable header;
    TFloorTable periods;
    TFloorTable qualifications;
    int RowCount() const { return int(header.rows.size() + periods.rows.size() + qualifications.rows.size()); }
};

// A connection of its own to a database file: WAL journal, foreign keys on and the busy timeout,
// as TEmSQLConnection opens an SQLite database for writing.
class TBareSqlite {
public:
    TBareSqlite(const QString& fileName, int busyTimeoutMs);
    ~TBareSqlite();
    TBareSqlite(const TBareSqlite&) = delete;
    TBareSqlite& operator=(const TBareSqlite&) = delete;

    sqlite3* Handle() const { return m_db; }
    void Exec(const char* sql);

private:
    sqlite3* m_db = nullptr;
};

class TEmSQLConnection;
// The SQLite handle of a program connection (EEmError when it has none): rows it wrote in a
// transaction still open are read through it.
sqlite3* SqliteHandleOf(const TEmSQLConnection& connection);
// Declaration ITFRID with everything it stored, as it is now in the database.
TFloorDeclaration CaptureDeclaration(sqlite3* db, qint64 declarationId);
// The size of the detail blob (BTFRDIC) of the declaration's header.
int DetailBytes(const TFloorDeclaration& declaration);
// The ITFRID of every declaration of the database, in key order.
std::vector<qint64> DeclarationIds(sqlite3* db);

// Writes declarations with one prepared INSERT per table (prepared on first use).
class TFloorWriter {
public:
    explicit TFloorWriter(TBareSqlite& db) : m_db(db) {}
    ~TFloorWriter();
    TFloorWriter(const TFloorWriter&) = delete;
    TFloorWriter& operator=(const TFloorWriter&) = delete;

    void Write(const TFloorDeclaration& declaration);

private:
    void Write(const TFloorTable& table, sqlite3_stmt*& statement);
    TBareSqlite& m_db;
    sqlite3_stmt* m_header = nullptr;
    sqlite3_stmt* m_periods = nullptr;
    sqlite3_stmt* m_qualifications = nullptr;
};

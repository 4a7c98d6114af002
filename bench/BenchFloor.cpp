/*
 * Copies stored declarations out of an SQLite database and inserts them again through the plain C
 * API. Reading fills one table of rows each for header, periods and qualifications; the writer
 * then binds those same values to INSERT statements on a separate connection. Every SQLite failure
 * becomes an EEmError carrying the library's message. The writer opens no transaction, so the
 * caller brackets its calls with BEGIN and COMMIT through Exec, and it must be destroyed before
 * the connection it borrows.
 */
#include "BenchFloor.h"

#include "EmExceptions.h"
#include "EmSQLConnection.h"

#include <QByteArray>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace {

EEmError SqliteFailure(sqlite3* db, const char* what) {
    return EEmError(QStringLiteral("Scrittura di base: %1: %2")
                        .arg(QLatin1String(what), QString::fromUtf8(db ? sqlite3_errmsg(db) : "nessuna connessione")));
}

sqlite3_stmt* Prepare(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw SqliteFailure(db, "preparazione");
    }
    return statement;
}

}  // namespace

TBareSqlite::TBareSqlite(const QString& fileName, int busyTimeoutMs) {
    const QByteArray name = fileName.toUtf8();
    // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new empty database.
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close. The destructor does
        // not run when a constructor throws, hence the close here.
        const EEmError failure = SqliteFailure(m_db, "apertura");
        sqlite3_close(m_db);
        throw failure;
    }
    // Set first, so that the journal switch below already waits for a lock instead of failing at
    // once.
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA foreign_keys=ON");
}

TBareSqlite::~TBareSqlite() {
    sqlite3_close(m_db);
}

void TBareSqlite::Exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SqliteFailure(m_db, sql);
}

sqlite3* SqliteHandleOf(const TEmSQLConnection& connection) {
    const QVariant handle = connection.Database().driver()->handle();
    // The driver's variant holds the pointer itself, so the type name is compared before the cast.
    // The handle stays owned by the Qt driver: callers must not close it.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 ||
        *static_cast<sqlite3* const*>(handle.constData()) == nullptr)
        throw EEmError(QStringLiteral("Scrittura di base: la connessione non è SQLite"));
    return *static_cast<sqlite3* const*>(handle.constData());
}

// The condition must use ?1 for the key, the only parameter bound here.
static TFloorTable Capture(sqlite3* db, const QString& table, const QString& condition, qint64 key) {
    TFloorTable rows;
    rows.table = table;
    sqlite3_stmt* select =
        Prepare(db, QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY 1").arg(table, condition));
    sqlite3_bind_int64(select, 1, key);
    const int columns = sqlite3_column_count(select);
    for (int c = 0; c < columns; ++c)
        rows.columns << QString::fromUtf8(sqlite3_column_name(select, c));
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        std::vector<std::shared_ptr<sqlite3_value>> row;
        row.reserve(columns);
        // A column value lasts only until the next step, so each is duplicated; the shared pointer
        // frees the copy, which outlives the statement.
        for (int c = 0; c < columns; ++c)
            row.emplace_back(sqlite3_value_dup(sqlite3_column_value(select, c)), sqlite3_value_free);
        rows.rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    // The loop also ends on errors; only SQLITE_DONE means that every row was read.
    if (rc != SQLITE_DONE)
        throw SqliteFailure(db, "lettura");
    return rows;
}

TFloorDeclaration CaptureDeclaration(sqlite3* db, qint64 declarationId) {
    TFloorDeclaration d;
    d.header = Capture(db, QStringLiteral("TTFR_DIC"), QStringLiteral("ITFRID = ?1"), declarationId);
    if (d.header.rows.size() != 1)
        throw EEmError(QStringLiteral("Scrittura di base: dichiarazione n. %1 non trovata").arg(declarationId));
    d.periods = Capture(db, QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = ?1"), declarationId);
    // These rows are reached through their period's ITFRPID, so the subquery repeats the period
    // selection.
    d.qualifications =
        Capture(db, QStringLiteral("TTFRQ_QUALPER"),
                QStringLiteral("ITFRPID IN (SELECT ITFRPID FROM TTFRP_PERIODI WHERE ITFRID = ?1)"), declarationId);
    return d;
}

int DetailBytes(const TFloorDeclaration& declaration) {
    const int column = declaration.header.columns.indexOf(QStringLiteral("BTFRDIC"));
    if (column < 0 || declaration.header.rows.empty())
        return 0;
    return sqlite3_value_bytes(declaration.header.rows.front().at(column).get());
}

std::vector<qint64> DeclarationIds(sqlite3* db) {
    std::vector<qint64> ids;
    sqlite3_stmt* select = Prepare(db, QStringLiteral("SELECT ITFRID FROM TTFR_DIC ORDER BY ITFRID"));
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(select, 0));
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE)
        throw SqliteFailure(db, "lettura");
    return ids;
}

TFloorWriter::~TFloorWriter() {
    sqlite3_finalize(m_header);
    sqlite3_finalize(m_periods);
    sqlite3_finalize(m_qualifications);
}

// Parents go before children, since periods carry the header's ITFRID and qualifications a
// period's ITFRPID, and foreign keys are enforced on this connection.
void TFloorWriter::Write(const TFloorDeclaration& declaration) {
    Write(declaration.header, m_header);
    Write(declaration.periods, m_periods);
    Write(declaration.qualifications, m_qualifications);
}

void TFloorWriter::Write(const TFloorTable& table, sqlite3_stmt*& statement) {
    if (table.rows.empty())
        return;
    sqlite3* db = m_db.Handle();
    // The first non-empty table fixes the column list, so later ones passed with this statement
    // need the same columns in the same order. Columns A and B of T give INSERT INTO T (A,B)
    // VALUES (?,?), with row[0] bound to parameter 1.
    if (statement == nullptr) {
        QStringList marks;
        for (int c = 0; c < table.columns.size(); ++c)
            marks << QStringLiteral("?");
        statement = Prepare(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(table.table, table.columns.join(u','), marks.join(u',')));
    }
    for (const auto& row : table.rows) {
        for (int c = 0; c < int(row.size()); ++c) {
            if (sqlite3_bind_value(statement, c + 1, row[c].get()) != SQLITE_OK)
                throw SqliteFailure(db, "parametro");
        }
        const int rc = sqlite3_step(statement);
        // A stepped statement refuses new bindings until reset, so this comes before the check and
        // the next row.
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE)
            throw SqliteFailure(db, "inserimento");
    }
}

#pragma once
// The one main database connection, over Qt Sql: an embedded SQLite file (QSQLITE) or a shared
// PostgreSQL server (QPSQL).
//
//  * SQLite files are opened with the WAL journal, foreign keys on and a busy timeout. While the
//    connection is open it holds a shared advisory lock (flock) on the database file, so that a
//    program replacing the file can tell that it is in use (TryLockExclusive).
//  * PostgreSQL sessions hold a shared advisory lock on their schema in the same way.
//  * A database that stays busy past the timeout is reported in Italian, naming the database.
//  * PostgreSQL is reached with host, port, database, user and libpq options. No password is ever
//    stored, passed or logged: libpq finds it in its password file (~/.pgpass, PGPASSFILE) or in a
//    service file ("service=name" in the options). Options naming a password are refused.
//  * Numerics arrive exactly (HighPrecision: PostgreSQL numerics as text); amounts are read back
//    through the fixed-point type, never summed as doubles.
//  * Transactions are explicit and never nested; savepoints mark the rows of ApplyUpdates.
//  * Every database failure is an EEmError "Errore del database: <driver text>".
#include "EmFieldDefs.h"
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

enum class TEmDriverKind { None, SQLite, PostgreSQL };

struct TEmConnectionParams {
    TEmDriverKind driver = TEmDriverKind::SQLite;
    QString database;      // SQLite: the file (created when missing, see mustExist); PostgreSQL: the database name
    QString host;          // PostgreSQL: host name or socket folder; empty = libpq's default
    int port = 0;          // PostgreSQL: 0 = libpq's default
    QString userName;      // PostgreSQL: empty = libpq's default (the login name)
    // PostgreSQL: further libpq keywords as "key=value;key=value" ("service=scuola;sslmode=require").
    QString options;
    int busyTimeoutMs = 10000;  // SQLite: how long a statement waits for a lock held by another process
    // SQLite: a missing file is refused instead of being created (opened read-write only).
    bool mustExist = false;
    // Looking at a database without writing anything. SQLite: the file must exist; it is opened
    // read-only with its journal mode left alone, and immutable (no shared-memory or log files
    // created beside it) while no other connection has left a WAL or rollback journal next to it.
    // PostgreSQL: every transaction of the session is read-only.
    bool readOnly = false;

    // Parses a libpq connection text ("host=/run/pg port=5432 dbname=scuola user=segreteria
    // sslmode=require"): host, port, dbname and user fill their members, any other keyword goes to
    // the options. Values may be single-quoted. Throws EEmError for a malformed text or a password.
    static TEmConnectionParams FromConnInfo(const QString& text);
};

// The text with every password it holds replaced by "***": the value of each "password=" (any
// case, spaces around '=', single- or double-quoted or up to the next blank) and the password of
// each URI ("postgresql://user:secret@host/db" gives "postgresql://user:***@host/db"). For every
// message that echoes a connection text, a URI or a driver text about them.
QString EmMaskSecrets(const QString& text);

// Next key for a generator name (a table name for the per-table generators).
using TEmKeyGenerator = std::function<qint64(const QString& generatorName)>;
// Type of a result column the database gives no declared type for (computed columns); receives the
// upper-cased column name and the type the driver reports; nullopt keeps the driver's type.
using TEmFieldTypeHook = std::function<std::optional<TEmFieldType>(const QString& columnName,
                                                                    TEmFieldType driverType)>;

class TEmSQLConnection : public QObject {
    Q_OBJECT
public:
    explicit TEmSQLConnection(QObject* parent = nullptr);
    ~TEmSQLConnection() override;  // closes (rolling back an open transaction); unsets the main one

    // --- Open and close ---------------------------------------------------------------------
    // Throws EEmError "Impossibile aprire il database \"<name>\". Errore del database: ..." when the
    // driver refuses; an open connection is closed first.
    void Open(const TEmConnectionParams& params);
    void OpenSQLite(const QString& fileName);
    void Close();
    bool Connected() const;
    void CheckConnected() const;  // EEmError "Connessione al database non aperta"

    TEmDriverKind DriverKind() const;
    const TEmConnectionParams& Params() const;
    QString DatabaseName() const;  // the "Database" connection parameter: file or database name
    // The user the work is recorded under: the PostgreSQL user, else the login name of the process.
    QString UserName() const;
    QString ConnectionName() const;  // unique Qt connection name of this object
    QSqlDatabase Database() const;

    // --- Transactions -----------------------------------------------------------------------
    bool InTransaction() const;
    void StartTransaction();  // EEmTransactionBusy when one is active
    void Commit();            // EEmError "Nessuna transazione attiva" when none is
    void Rollback();          // does nothing without a transaction
    // Savepoints inside the active transaction (EEmError outside one).
    void Savepoint(const QString& name);
    void ReleaseSavepoint(const QString& name);
    void RollbackToSavepoint(const QString& name);

    // Runs one statement without parameters (DDL, PRAGMA, SET); EEmError on failure.
    void Execute(const QString& sql);

    // --- Keys -------------------------------------------------------------------------------
    void SetKeyGenerator(TEmKeyGenerator generator);
    bool HasKeyGenerator() const;
    // EEmError "Generatore di chiavi non disponibile per \"<name>\"" while none is installed.
    qint64 GenerateID(const QString& generatorName);

    // --- Result column types ----------------------------------------------------------------
    void SetFieldTypeHook(TEmFieldTypeHook hook);
    const TEmFieldTypeHook& FieldTypeHook() const;

    // "Errore del database: <text>", the driver's own text cleaned of severity and state codes.
    // A database still locked by another connection after the busy timeout is instead "Il database
    // \"<name>\" è in uso da un'altra operazione: riprovare tra qualche istante", the name being the
    // given one, else that of the main connection.
    static QString ErrorMessage(const QSqlError& error, const QString& databaseName = QString());
    // True for SQLite's "database is locked" / "database table is locked" errors.
    static bool IsBusyError(const QSqlError& error);
    static QString BusyMessage(const QString& databaseName);

    // An exclusive advisory lock on an SQLite database file, taken without waiting: held by the
    // caller while it replaces the file. Fails (false) while any connection of any process has the
    // file open; a missing file gives true with no lock (-1 in `fd`). Release with UnlockFile.
    static bool TryLockExclusive(const QString& fileName, int& fd);
    static void UnlockFile(int& fd);
    // PostgreSQL: every session holds a shared advisory lock on the schema it works in; this takes
    // it exclusively without waiting (released when the session ends). False while another session
    // works in that schema.
    bool TryLockExclusive();

    // For the SQL layer: a statement that failed inside a PostgreSQL transaction is kept until the
    // transaction is usable again (rolled back, or back to a savepoint); freeing its prepared form
    // on the server earlier would fail and leave it allocated for the rest of the session.
    void KeepFailedStatement(QSqlQuery query);

private:
    void ExecControl(const QString& sql);
    bool SqliteAutocommit() const;
    void ReleaseFailedStatements();
    void LockShared(const QString& fileName, int timeoutMs);

    TEmConnectionParams m_params;
    int m_lockFd = -1;  // the shared flock on the SQLite file while open
    TEmDriverKind m_kind = TEmDriverKind::None;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
    TEmKeyGenerator m_keyGenerator;
    TEmFieldTypeHook m_fieldTypeHook;
    std::vector<QSqlQuery> m_failedStatements;
};

// The main connection of the program, set by its owner (the connection module, a test fixture).
TEmSQLConnection* EmMainConnection();
void SetEmMainConnection(TEmSQLConnection* connection);

/*
 * Creates, recognises and upgrades the program's database through an open connection or a set of
 * connection parameters. Inspect is the hub: it sorts a database into empty, Velmora or other by
 * looking at its tables and at the version row in TYVER, and the creating and upgrading functions
 * act on that answer. InitDatabase first looks read-only, then checks the schema text, and only
 * then opens the database for writing and hands it to CreateSchema. Both creation and upgrade run
 * their statements in one transaction, so a failure part way leaves the tables as they were.
 */
#include "DazSchema.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "EmTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace DazSchema {

namespace {

// Returns the first column of the first row. No row gives an invalid QVariant, which the callers'
// toInt() and toLongLong() turn into 0, just as they do a NULL; a statement that fails throws
// instead, so an error is never mistaken for a count of 0.
QVariant Scalar(TEmSQLConnection& connection, const QString& sql) {
    QSqlQuery q(connection.Database());
    if (!q.exec(sql))
        throw EEmError(TEmSQLConnection::ErrorMessage(q.lastError()));
    return q.next() ? q.value(0) : QVariant();
}

QString DisplayName(const TEmConnectionParams& params) {
    return params.driver == TEmDriverKind::SQLite ? QDir::toNativeSeparators(params.database) : params.database;
}

QString OtherProgramMessage(const QString& name) {
    return QStringLiteral("Il database \"%1\" non è un database di Velmora: non viene modificato").arg(name);
}

QString ReadSchema(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile leggere lo schema del database '%1': %2")
                           .arg(fileName, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

// The redemption table as version 2 defines it, under a name of its own while the old one still
// holds the rows. SQLite cannot change a column's type: the table is built again and renamed.
const char* const kRedemptionsV2 = R"(CREATE TABLE TRIS_RISCATTI_V2 (
  IRISID            INTEGER        NOT NULL PRIMARY KEY,
  ITFRID            INTEGER        NOT NULL REFERENCES TTFR_DIC (ITFRID) ON DELETE CASCADE,
  DRISDAL           DATE           NOT NULL,
  DRISAL            DATE           NOT NULL,
  IRISPOSNUM        VARCHAR(20),
  IRISDELNUM        VARCHAR(20),
  DRISDELDATA       DATE,
  IRISRATENUM       INTEGER,
  LRIS1RATATRA      SMALLINT       DEFAULT 0,
  SRIS1RATAMESE     VARCHAR(10),
  IRIS1RATAANNO     INTEGER,
  LRISULTRATATRA    SMALLINT       DEFAULT 0,
  SRISULTRATAMESE   VARCHAR(10),
  IRISULTRATAANNO   INTEGER,
  IRISTOTNRRATE     INTEGER,
  FRISCOMPL         NUMERIC(18,4),
  LRISNOPAGESO      SMALLINT       DEFAULT 0,
  LRISNOPAGCESSSRV  SMALLINT       DEFAULT 0,
  LRISRATEINTERR    SMALLINT       DEFAULT 0,
  SRISINTERRDESC    VARCHAR(150),
  SRISRIPRMESE      VARCHAR(10),
  IRISRIPRANNO      INTEGER,
  SRISPROSMESE      VARCHAR(10),
  IRISPROSANNO      INTEGER,
  IRIS2PRATENUM     INTEGER,
  FRIS2PCOMPL       NUMERIC(18,4),
  LRISNOTRATT       SMALLINT       DEFAULT 0,
  SRISNOTRATTDESC   VARCHAR(150),
  LRISPAGUNSOL      SMALLINT       DEFAULT 0,
  DRISPAGUNSOLDATA  DATE,
  FRISCCPEURO       NUMERIC(18,4)
))";

// Serves as both the INSERT list and the base of the SELECT list of the copy, so the two stay in
// the same order. IRISPOSNUM and IRISDELNUM must stay next to each other with this exact spacing,
// because UpgradeToVersion2 finds them by that text.
const char* const kRedemptionColumns =
    "IRISID, ITFRID, DRISDAL, DRISAL, IRISPOSNUM, IRISDELNUM, DRISDELDATA, IRISRATENUM, LRIS1RATATRA, "
    "SRIS1RATAMESE, IRIS1RATAANNO, LRISULTRATATRA, SRISULTRATAMESE, IRISULTRATAANNO, IRISTOTNRRATE, FRISCOMPL, "
    "LRISNOPAGESO, LRISNOPAGCESSSRV, LRISRATEINTERR, SRISINTERRDESC, SRISRIPRMESE, IRISRIPRANNO, SRISPROSMESE, "
    "IRISPROSANNO, IRIS2PRATENUM, FRIS2PCOMPL, LRISNOTRATT, SRISNOTRATTDESC, LRISPAGUNSOL, DRISPAGUNSOLDATA, "
    "FRISCCPEURO";

// PostgreSQL converts both columns in place with one ALTER TABLE. SQLite gets five statements that
// build a new table, copy the rows and swap the names; the caller must run them in list order
// inside a transaction.
QStringList UpgradeToVersion2(bool postgres) {
    if (postgres)
        return {QStringLiteral("ALTER TABLE TRIS_RISCATTI "
                               "ALTER COLUMN IRISPOSNUM TYPE VARCHAR(20) USING CAST(IRISPOSNUM AS VARCHAR(20)), "
                               "ALTER COLUMN IRISDELNUM TYPE VARCHAR(20) USING CAST(IRISDELNUM AS VARCHAR(20))")};
    const QString columns = QString::fromLatin1(kRedemptionColumns);
    QString selected = columns;
    // Only the SELECT side gets the casts: a stored integer 123 arrives as the text '123', while
    // the INSERT side keeps the plain column names.
    selected.replace(QStringLiteral("IRISPOSNUM, IRISDELNUM"),
                     QStringLiteral("CAST(IRISPOSNUM AS TEXT), CAST(IRISDELNUM AS TEXT)"));
    // The order matters: the rows are copied before the old table is dropped, and the old name
    // must be free before the rename. Dropping a table drops its indexes too, so IX_TRIS_ITFRID is
    // created again at the end.
    return {QString::fromLatin1(kRedemptionsV2),
            QStringLiteral("INSERT INTO TRIS_RISCATTI_V2 (%1) SELECT %2 FROM TRIS_RISCATTI").arg(columns, selected),
            QStringLiteral("DROP TABLE TRIS_RISCATTI"),
            QStringLiteral("ALTER TABLE TRIS_RISCATTI_V2 RENAME TO TRIS_RISCATTI"),
            QStringLiteral("CREATE INDEX IX_TRIS_ITFRID ON TRIS_RISCATTI (ITFRID)")};
}

const QString kVersionQuery = QStringLiteral("SELECT IYVERSCHEMA FROM TYVER WHERE SYVERPROGRAMMA = 'VELMORA'");

}  // namespace

// Does not check what kind of database it is: on one without a TYVER table the query fails and
// throws, so UpgradeSchema calls Inspect first.
int SchemaVersion(TEmSQLConnection& connection) {
    connection.CheckConnected();
    return Scalar(connection, kVersionQuery).toInt();
}

// The first test runs outside any transaction, so the usual start with a current schema takes no
// write lock. It is only a quick way out; the version that decides is read again once the lock is
// held.
bool UpgradeSchema(TEmSQLConnection& connection) {
    if (Inspect(connection) != DatabaseKind::Velmora || SchemaVersion(connection) >= kSchemaVersion ||
        connection.Params().readOnly)
        return false;
    const bool postgres = connection.DriverKind() == TEmDriverKind::PostgreSQL;
    TEmTransaction tr(&connection);
    // The no-op update takes the write lock first, so that two programs starting together upgrade
    // once: the second reads the version the first committed.
    connection.Execute(QStringLiteral("UPDATE TYVER SET IYVERSCHEMA = IYVERSCHEMA WHERE SYVERPROGRAMMA = 'VELMORA'"));
    // If two programs both saw version 1 above, the second waits at the update, then reads 2 here
    // and leaves without repeating the step.
    const int version = Scalar(connection, kVersionQuery).toInt();
    if (version >= kSchemaVersion)
        return false;  // rolled back: nothing was changed
    // Each step is guarded by the version that introduced it, so a database at 0 or 1 takes this
    // one. A later step belongs after it, under its own test, so that an old database passes
    // through the steps in order.
    if (version < 2)
        for (const QString& statement : UpgradeToVersion2(postgres))
            connection.Execute(statement);
    // Written in the same transaction as the table changes, so the stored number and the shape of
    // the tables are committed together.
    connection.Execute(QStringLiteral("UPDATE TYVER SET IYVERSCHEMA = %1 WHERE SYVERPROGRAMMA = 'VELMORA'")
                           .arg(kSchemaVersion));
    tr.Commit();
    return true;
}

QString SchemaFileName() { return TDazUtil::EtcPath() + QStringLiteral("sql/schema.sql"); }

// Works line by line, not as an SQL parser. A ';' in the middle of a line does not split, and a
// line with a comment after its ';' does not end the statement, so the schema file must close each
// statement with ';' as the last character of a line.
QStringList SchemaStatements(const QString& text, bool postgres) {
    // Matches the whole word in capitals only: "BLOB" is replaced, "blob" or "MYBLOB" is not.
    static const QRegularExpression blob(QStringLiteral("\\bBLOB\\b"));
    QStringList statements;
    QString current;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line.remove(u'\r');
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        current += line;
        // The line break is put back so that words on neighbouring lines stay apart and a "--"
        // comment at the end of a line does not swallow the next one.
        current += u'\n';
        if (trimmed.endsWith(u';')) {
            QString statement = current.trimmed();
            statement.chop(1);
            if (postgres)
                statement.replace(blob, QStringLiteral("BYTEA"));
            statements.append(statement);
            current.clear();
        }
    }
    // Text left over here never met its closing ';'. A truncated schema file is thus refused
    // before CreateSchema starts, unless the cut falls exactly between two statements.
    if (!current.trimmed().isEmpty())
        throw EEmError(QStringLiteral("Schema del database non valido: l'ultima istruzione non termina con ';'"));
    return statements;
}

// The three counts go from general to specific, and each is needed before the next: TYVER may only
// be queried once it is known to exist, otherwise the statement would fail instead of giving
// Other.
DatabaseKind Inspect(TEmSQLConnection& connection) {
    connection.CheckConnected();
    const bool postgres = connection.DriverKind() == TEmDriverKind::PostgreSQL;
    const qint64 tables =
        Scalar(connection, postgres ? QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                                     "WHERE table_schema = current_schema()")
                                    : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"))
            .toLongLong();
    if (tables == 0)
        return DatabaseKind::Empty;
    // PostgreSQL folds unquoted names to lower case, hence 'tyver'. SQLite keeps the name as it
    // was written, so there it is compared in upper case.
    const qint64 version =
        Scalar(connection, postgres ? QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                                     "WHERE table_schema = current_schema() AND table_name = 'tyver'")
                                    : QStringLiteral("SELECT COUNT(*) FROM sqlite_master "
                                                     "WHERE type = 'table' AND upper(name) = 'TYVER'"))
            .toLongLong();
    if (version == 0)
        return DatabaseKind::Other;
    const qint64 rows =
        Scalar(connection, QStringLiteral("SELECT COUNT(*) FROM TYVER WHERE SYVERPROGRAMMA = 'VELMORA'")).toLongLong();
    return rows > 0 ? DatabaseKind::Velmora : DatabaseKind::Other;
}

void CreateSchema(TEmSQLConnection& connection, const QString& schemaFile) {
    if (Inspect(connection) != DatabaseKind::Empty)
        throw EEmError(QStringLiteral("Il database \"%1\" non è vuoto: lo schema non viene creato")
                           .arg(connection.DatabaseName()));
    // The file is read and split before the transaction begins, so a bad schema file fails without
    // any statement having run.
    const QStringList statements =
        SchemaStatements(ReadSchema(schemaFile), connection.DriverKind() == TEmDriverKind::PostgreSQL);
    TEmTransaction tr(&connection);
    for (const QString& statement : statements)
        connection.Execute(statement);
    tr.Commit();
}

// A Velmora database of an older version also returns false here: bringing it up to date is left
// to UpgradeSchema.
bool EnsureSchema(TEmSQLConnection& connection, const QString& schemaFile) {
    switch (Inspect(connection)) {
    case DatabaseKind::Empty:
        CreateSchema(connection, schemaFile);
        return true;
    case DatabaseKind::Velmora:
        return false;
    case DatabaseKind::Other:
        break;
    }
    throw EEmError(OtherProgramMessage(connection.DatabaseName()));
}

bool HasSQLiteHeader(const QString& fileName) {
    // The length is given explicitly so that the closing NUL counts as the sixteenth byte. A file
    // shorter than that yields a shorter read and compares unequal.
    static const QByteArray header("SQLite format 3\0", 16);
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(header.size()) == header;
}

DatabaseKind InspectWithoutWriting(const TEmConnectionParams& params) {
    // Only this copy is switched to read-only; the caller's parameters stay fit for the later
    // writing connection.
    TEmConnectionParams readOnly = params;
    readOnly.readOnly = true;
    if (params.driver == TEmDriverKind::SQLite) {
        const QFileInfo file(params.database);
        // Answered without opening anything, as SQLite cannot open a missing file read-only. The
        // isFile() test keeps a folder from passing as a zero-length database; it falls through to
        // the refusal below.
        if (!file.exists() || (file.isFile() && file.size() == 0))
            return DatabaseKind::Empty;
        // Checked before SQLite sees the file: opening something else could still write to it.
        if (!file.isFile() || !HasSQLiteHeader(params.database))
            throw EEmError(QStringLiteral("Il file \"%1\" non è un database: non viene modificato")
                               .arg(DisplayName(params)));
    }
    TEmSQLConnection connection;
    connection.Open(readOnly);
    const DatabaseKind kind = Inspect(connection);
    connection.Close();
    return kind;
}

InitResult InitDatabase(const TEmConnectionParams& params, const QString& schemaFile) {
    switch (InspectWithoutWriting(params)) {
    case DatabaseKind::Velmora:
        return InitResult::AlreadyVelmora;
    case DatabaseKind::Other:
        throw EEmError(OtherProgramMessage(DisplayName(params)));
    case DatabaseKind::Empty:
        break;
    }
    // A schema that cannot be read or split stops before anything exists.
    SchemaStatements(ReadSchema(schemaFile), params.driver == TEmDriverKind::PostgreSQL);

    const bool sqlite = params.driver == TEmDriverKind::SQLite;
    // Must be noted before Open, which may create the file. An existing zero-length file gives
    // false, so the cleanup below leaves it in place.
    const bool created = sqlite && !QFileInfo::exists(params.database);
    // SQLite creates a missing database file but not the folder around it.
    if (sqlite)
        QDir().mkpath(QFileInfo(params.database).absolutePath());
    TEmSQLConnection connection;
    try {
        connection.Open(params);
        CreateSchema(connection, schemaFile);
        connection.Close();
    } catch (...) {
        // Closed before the removal because some platforms, Windows among them, do not delete a
        // file that is still open.
        connection.Close();
        if (created) {
            // SQLite can keep these companion files beside the database; removing one that does
            // not exist simply returns false.
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(params.database + QLatin1String(suffix));
        }
        throw;
    }
    return InitResult::Created;
}

}  // namespace DazSchema

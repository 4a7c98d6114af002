#pragma once
// The settings object of the suite on this machine: the INI file "DazPar.ini" in the user folder
// (TDazUtil::UsrPath()). Reading never creates anything; the user folder is created by the
// first write.
//
// A value that cannot be read (missing, or a file that cannot be read or parsed) gives its
// default; a write that fails is ignored: the settings are a convenience, never a reason to stop.
// The database settings are the exception: a connection text holding a password is refused.
//
// Sections and keys:
//   [ACOMGRID]          ORD          sort column of the staff grid; default "CODICE"
//   [LIQ_CORRENTE<yyyy>] ID, MESE, GRUPPO
//                                    current payroll run of the payroll modules for the calendar
//                                    year <yyyy> of the current financial year; default 0
//   [SVILUPPO]          SORGENTE_QUERY
//                                    editable source of the query file (daz_QueryText.xml) on a
//                                    development machine; when the file exists the program converts
//                                    it at start and shows the developer actions. Default empty:
//                                    development aids off
//   [STRUMENTI]         PIANO_CONTI_2019
//                                    the chart-of-accounts conversion program; a relative path is
//                                    taken from the installation root. Default empty: no program,
//                                    so a conversion that is needed fails
//   [CERTIFICATO]       CHIAVE       ten-character key of the query file certificate; default the
//                                    built-in key of Krypto
//   [DATABASE]          DRIVER       SQLITE (default) or POSTGRESQL
//                       FILE         SQLite database file; a relative path is taken from the user
//                                    folder and must stay inside it; an absolute path is taken as
//                                    it is. A name starting with ':' (SQLite's own in-memory names)
//                                    or holding a control character is refused. Default
//                                    <user folder>/velmora.sqlite
//                       ATTESA_MS    how long a statement waits for a database another program
//                                    is writing, in milliseconds; default 10000
//                       CONNESSIONE  PostgreSQL: libpq connection text ("host=... dbname=... user=...
//                                    service=..."); never a password: libpq reads it from its
//                                    password file (~/.pgpass, PGPASSFILE) or service file
#include "EmSQLConnection.h"

#include <QString>
#include <QVariant>

class QSettings;

struct TDazLiqCorrente {
    int id = 0;
    int mese = 0;
    int gruppo = 0;
    bool operator==(const TDazLiqCorrente&) const = default;
};

class TDazParametri {
public:
    static constexpr const char* kFileName = "DazPar.ini";

    // The file in the user folder of the installation root at the time of each access.
    TDazParametri();
    // A fixed file.
    explicit TDazParametri(const QString& fileName);

    QString FileName() const;

    QString AcomGridOrder() const;
    void SetAcomGridOrder(const QString& order);

    TDazLiqCorrente LiqCorrente(int year) const;
    void SetLiqCorrente(int year, const TDazLiqCorrente& value);

    QString QuerySourcePath() const;
    void SetQuerySourcePath(const QString& path);

    QString ChartOfAccountsTool() const;      // as written
    QString ChartOfAccountsToolPath() const;  // absolute; empty when not set
    void SetChartOfAccountsTool(const QString& path);

    QString CertificateKey() const;  // a stored key of the wrong length gives the default
    // EEmError when the key is not ten characters.
    void SetCertificateKey(const QString& key);
    // Makes the certificate key the one Krypto uses.
    void ApplyCertificateKey() const;

    // SQLite, PostgreSQL, or None for a DRIVER text that is neither.
    TEmDriverKind DatabaseDriver() const;
    QString DatabaseDriverText() const;
    void SetDatabaseDriver(TEmDriverKind driver);
    // Absolute. EEmError for a name the FILE key above refuses.
    QString SQLiteFile() const;
    void SetSQLiteFile(const QString& fileName);
    int BusyTimeoutMs() const;
    void SetBusyTimeoutMs(int milliseconds);
    QString PostgresConnInfo() const;
    // EEmError for a malformed text or one holding a password (nothing is written then).
    void SetPostgresConnInfo(const QString& connInfo);
    // The connection the settings describe. EEmError for an unknown driver, a malformed
    // connection text or one holding a password.
    TEmConnectionParams ConnectionParams() const;

    // Raw access for the keys above ("SECTION/KEY").
    QVariant Value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void SetValue(const QString& key, const QVariant& value);

private:
    QString m_fileName;  // empty = follow the user folder
};

// The process-wide settings object (follows the installation root).
TDazParametri& DazParametri();

#pragma once
// The connection module: loads and certifies the named query file, opens the one main connection
// as the settings (DazPar.ini) describe it, and prepares the database at every connection (fixed
// repairs, report definitions, report folders, the current years).
//
// Start-up order: DataModuleCreate when the modules are created; ConnectAndPrepare at the first
// activation of the main window (velmora-cli verifica runs the same two steps).
//
// The database is never created here (only velmora-cli init and demo create one): a missing SQLite
// file, an empty database, a database of another program, or a Velmora database of another
// application code or of an older database version is refused, naming it.
//
// A read-only module (SetReadOnly) opens the database without writing: SQLite read-only, a
// PostgreSQL read-only session, and none of the repairs or report registrations.
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

class TdmdazConnessione : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kApplicationCode = "DAZ";
    static constexpr const char* kDatabaseVersion = "6.97.24";
    static constexpr const char* kUpdateProgram = "Corvalde";  // named in the certificate message

    explicit TdmdazConnessione(QObject* parent = nullptr);
    ~TdmdazConnessione() override;

    // The process-wide module (the last one created and still alive).
    static TdmdazConnessione* Instance();

    // Components.
    TEmSQLConnection xqoMain;  // the main connection
    TEmSQLQuery qquAppoggio;   // the statements of the start-up

    // Makes xqoMain the main connection, applies the certificate key of the settings, converts the
    // development source of the query file when its setting names an existing file, requires the
    // certificate and loads EtcPath()/daz_QueryText.cds when it exists. A file that cannot be read
    // (or a development source that cannot be converted) leaves the store empty and becomes the
    // start error, naming the file: ConnectAndPrepare then shows it and refuses the start.
    void DataModuleCreate();
    // The reason DataModuleCreate gives for refusing the start; empty when it gives none.
    const QString& StartError() const { return m_startError; }

    // Read-only: set before ConnectAndPrepare.
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool ReadOnly() const { return m_readOnly; }

    // The start error of DataModuleCreate, query file certificate and version, connection, repairs,
    // reports, the current years. True when the connection is open; a refusal is shown through the
    // user port. Errors of the preparation (repairs, reports) propagate.
    bool ConnectAndPrepare();

    // Opens the connection of the settings; false (the reason shown through the user port) when it
    // is refused. Installs the key generator and the field type hook of the connection.
    bool OpenConnection();
    // EEmError "Connessione al database non consentita" when no main connection is set.
    void xqoMainBeforeConnect();

    void RunRepairs();
    void RegisterReports();
    // The five repairs of every connection, in their order.
    static QStringList RepairStatements();

    // Type of a computed column by the suite's naming (a type letter, a table code, a word):
    // D date, F amount, I integer. nullopt for any other name. `tableCodes` are the codes of the
    // database's tables ("TFR" for TTFR_DIC, "YRPT" for TYRPT).
    static std::optional<TEmFieldType> ConventionFieldType(const QString& column, const QStringList& tableCodes);
    // The table codes of the open database.
    static QStringList TableCodes(TEmSQLConnection& connection);

    // The refusals of a database that is not there (the settings file named) or holds no tables.
    static QString MissingDatabaseMessage(const QString& file);
    static QString EmptyDatabaseMessage(const QString& name, bool sqlite);

private:
    void PrepareDatabase();

    QString m_startError;
    bool m_readOnly = false;
};

// The default error report of the program: the error through the user port, with the last named
// statement appended to errors that are not warnings.
void DazReportError(const std::exception& error);

/*
 * Starts the program's data access in two phases joined by m_startError, a plain text.
 * DataModuleCreate registers the connection, checks the installation folder and loads the query
 * store, noting a failure there as text. ConnectAndPrepare shows that text and stops, or opens the
 * database of the settings, has it inspected and upgraded, runs the repairs and report
 * registrations through the shared qquAppoggio, and ends in TdmDazParams::LoadYears, so the
 * parameters module must exist by then. DazReportError stands apart and turns an exception into a
 * message for the operator.
 */
#include "DazMConnessione.h"

#include "DazCParametri.h"
#include "DazMParams.h"
#include "DazSchema.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include "EmWaitCursor.h"
#include "PesCQueryText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

namespace {

// Does not own the module: the constructor sets it and the destructor clears it.
TdmdazConnessione* g_instance = nullptr;

const QString kQueryFile = QStringLiteral("daz_QueryText.cds");
const QString kReportFile = QStringLiteral("daz_Report.xml");

// Plain ASCII capitals and digits: an underscore, a lower-case or an accented letter fails, which
// is how ConventionFieldType rejects "IBAN_BEN" even if a table code "BAN" exists.
bool IsCodeChar(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

}  // namespace

// --- TdmdazConnessione -------------------------------------------------------------------------

TdmdazConnessione::TdmdazConnessione(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("dmdazConnessione"));
    xqoMain.setObjectName(QStringLiteral("xqoMain"));
    qquAppoggio.setObjectName(QStringLiteral("qquAppoggio"));
    // xqoMain is declared before qquAppoggio, so it is already constructed when its address is
    // handed over here.
    qquAppoggio.SetConnection(&xqoMain);
    g_instance = this;
}

TdmdazConnessione::~TdmdazConnessione() {
    // A module created later may have taken the pointer over; destroying the older one must not
    // clear it.
    if (g_instance == this)
        g_instance = nullptr;
    // Closed in the destructor body, while both members still exist; the members themselves are
    // destroyed afterwards, the query before the connection.
    qquAppoggio.Close();
    // The main connection is a global pointer to a member of this object and would dangle once the
    // object is gone. One set by somebody else is left in place.
    if (EmMainConnection() == &xqoMain)
        SetEmMainConnection(nullptr);
}

TdmdazConnessione* TdmdazConnessione::Instance() { return g_instance; }

void TdmdazConnessione::DataModuleCreate() {
    // The framework's part: this module's connection is the program's main connection.
    SetEmMainConnection(&xqoMain);
    // Cleared first, so a second call does not inherit the reason of an earlier one.
    m_startError.clear();
    // Every program and command starts here: nothing is read from or created in a folder that is
    // not an installation root, whichever command forgot to look first.
    try {
        TDazUtil::CheckInstallationRoot();
    } catch (const EEmError& e) {
        m_startError = e.Message();
        // The query store is not touched on this path. The text just stored is enough, because
        // ConnectAndPrepare tests it before anything else.
        return;
    }
    // Comes after the root check and ahead of ConvertSource and LoadCertified, so both work under
    // the key of the settings.
    DazParametri().ApplyCertificateKey();

    TPesQueryText& store = QueryStore();
    const QString source = DazParametri().QuerySourcePath();
    if (!source.isEmpty() && QFileInfo::exists(source)) {
        try {
            store.ConvertSource(source);
        } catch (const std::exception& e) {
            // The query file would not be the one the source describes: the start is refused.
            const auto* error = dynamic_cast<const EEmError*>(&e);
            // This text wins over a later load failure: the handler below fills m_startError only
            // while it is empty, so the first cause is the one the operator reads.
            m_startError = QStringLiteral("La sorgente delle query \"%1\" non è stata convertita: %2")
                               .arg(QDir::toNativeSeparators(source),
                                    error ? error->Message() : QString::fromUtf8(e.what()));
            // The installed file is still loaded, so that the other modules can be created.
        }
    }
    // Set before the load, so that the requirement is in force when the file is read.
    store.SetCertificateRequired(true);
    const QString file = TDazUtil::EtcPath() + kQueryFile;
    // A missing file sets no start error here; the decision is left to CheckVersion in
    // ConnectAndPrepare.
    if (!QFileInfo::exists(file))
        return;
    try {
        store.LoadCertified(file);
    } catch (const std::exception& e) {
        // Nothing of a damaged file is kept: the certificate test then refuses the start.
        if (store.Active()) {
            store.EmptyDataSet();
            store.MergeChangeLog();
        }
        // The pointer form of the cast gives null for a foreign exception instead of throwing; its
        // what() text is then used.
        const auto* error = dynamic_cast<const EEmError*>(&e);
        const QString reason = error ? error->Message() : QString::fromUtf8(e.what());
        // The reason may already name the file, with either kind of separator. Both forms are
        // searched for, so that the message does not give the path twice.
        const QString name = QDir::toNativeSeparators(file);
        // Kept as the reason of the start, which ConnectAndPrepare then refuses with it.
        if (m_startError.isEmpty())
            m_startError = reason.contains(file) || reason.contains(name)
                           ? QStringLiteral("Il file delle query non è leggibile o è danneggiato: %1").arg(reason)
                           : QStringLiteral("Il file delle query \"%1\" non è leggibile o è danneggiato: %2")
                                 .arg(name, reason);
    }
}

// DataModuleCreate sets the main connection, so opening before it has run is refused here. The
// test is for a main connection of any kind, not for this module's own.
void TdmdazConnessione::xqoMainBeforeConnect() {
    if (EmMainConnection() == nullptr)
        throw EEmError(QStringLiteral("Connessione al database non consentita"));
}

// Every refusal on the way is thrown as an exception and ends in the one handler below, which
// closes the connection, shows the reason and returns false. A new check therefore needs only to
// throw.
bool TdmdazConnessione::OpenConnection() {
    try {
        xqoMainBeforeConnect();
        TEmConnectionParams params = DazParametri().ConnectionParams();
        if (params.driver == TEmDriverKind::SQLite) {
            // Only init and demo create a database: a missing file is most often a wrong setting
            // or a moved folder, and an empty database would hide the school's data.
            if (!QFileInfo::exists(params.database))
                throw EEmError(MissingDatabaseMessage(params.database));
            // Opening switches the journal to WAL, which rewrites the file's header: look first, so
            // that a file of another program is refused before anything is written to it.
            switch (DazSchema::InspectWithoutWriting(params)) {
            case DazSchema::DatabaseKind::Velmora:
                break;
            case DazSchema::DatabaseKind::Empty:
                throw EEmError(EmptyDatabaseMessage(QDir::toNativeSeparators(params.database), true));
            case DazSchema::DatabaseKind::Other:
                throw EEmError(QStringLiteral("Il database \"%1\" non è un database di Velmora: non viene modificato")
                                   .arg(QDir::toNativeSeparators(params.database)));
            }
            params.mustExist = true;
        }
        // Set for either driver just before opening, so a SetReadOnly call made after this point
        // has no effect on the open connection.
        params.readOnly = m_readOnly;
        xqoMain.Open(params);
        // May still refuse the database although it is open; the handler then closes it again.
        PrepareDatabase();
        xqoMain.SetKeyGenerator([](const QString& tableName) { return TDazUtil::NextId(tableName); });
        // Read after PrepareDatabase, so that tables added by the schema upgrade contribute their
        // codes too.
        const QStringList codes = TableCodes(xqoMain);
        // The list is captured by value because the hook outlives this function. It is a snapshot:
        // a table created later in the session is not recognised until the next opening. The type
        // reported by the driver is ignored.
        xqoMain.SetFieldTypeHook([codes](const QString& column, TEmFieldType) {
            return ConventionFieldType(column, codes);
        });
        return true;
    } catch (const std::exception& e) {
        // Also undoes an opening that succeeded before a later step failed. ConnectAndPrepare
        // relies on this when it tests Connected().
        xqoMain.Close();
        EmShowError(e);
        return false;
    }
}

QString TdmdazConnessione::MissingDatabaseMessage(const QString& file) {
    // Both paths go in through a single arg() call, which replaces the markers in one pass: a path
    // that itself contains "%2" is not expanded again.
    return QStringLiteral("Il database \"%1\" non esiste. Per crearlo usare \"velmora-cli init\" (database vuoto) "
                          "oppure \"velmora-cli demo\" (scuola dimostrativa); se il database è altrove, indicarlo "
                          "in [DATABASE] FILE del file %2")
        .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(DazParametri().FileName()));
}

// For SQLite both commands are suggested; for another driver the demo command gives way to the
// schema file, named by its path.
QString TdmdazConnessione::EmptyDatabaseMessage(const QString& name, bool sqlite) {
    if (sqlite)
        return QStringLiteral("Il database \"%1\" è vuoto: crearvi le tabelle di Velmora con \"velmora-cli init\" "
                              "(o la scuola dimostrativa con \"velmora-cli demo --force\")")
            .arg(name);
    return QStringLiteral("Il database \"%1\" è vuoto: crearvi le tabelle di Velmora con \"velmora-cli init\" "
                          "o con lo schema \"%2\" prima di usarlo")
        .arg(name, QDir::toNativeSeparators(DazSchema::SchemaFileName()));
}

// The order matters: first whose database it is, then the upgrade, then the version row as the
// upgrade leaves it. For PostgreSQL this is the first inspection, since OpenConnection looks ahead
// only at SQLite files. Each refusal is thrown to OpenConnection.
void TdmdazConnessione::PrepareDatabase() {
    // An SQLite database is named by its path, shown with the platform's separators; any other
    // name is shown unchanged.
    const QString name = xqoMain.DriverKind() == TEmDriverKind::SQLite ? QDir::toNativeSeparators(xqoMain.DatabaseName())
                                                                        : xqoMain.DatabaseName();
    // The schema is created only by init and demo; the start only checks whose database it is.
    switch (DazSchema::Inspect(xqoMain)) {
    case DazSchema::DatabaseKind::Velmora:
        break;
    case DazSchema::DatabaseKind::Empty:
        throw EEmError(EmptyDatabaseMessage(name, xqoMain.DriverKind() == TEmDriverKind::SQLite));
    case DazSchema::DatabaseKind::Other:
        throw EEmError(QStringLiteral("Il database \"%1\" non è un database di Velmora: non viene modificato")
                           .arg(name));
    }
    // Reached only for the Velmora kind, as the other two cases throw: a foreign or empty database
    // is never upgraded.
    DazSchema::UpgradeSchema(xqoMain);
    // The version row says which application and database version the tables were made for.
    QSqlQuery q(xqoMain.Database());
    if (!q.exec(QStringLiteral("SELECT SYVERAPPCOD, SYVERDBVERSIONE FROM TYVER WHERE SYVERPROGRAMMA = 'VELMORA'")))
        throw EEmError(TEmSQLConnection::ErrorMessage(q.lastError()));
    // Without a version row appCode is empty, differs from "DAZ" and is refused below before the
    // version is compared.
    const QString appCode = q.next() ? q.value(0).toString().trimmed() : QString();
    const QString dbVersion = q.value(1).toString().trimmed();
    // Releases the result set, so that the SELECT does not stay active on the connection.
    q.finish();
    const QString required = QString::fromLatin1(kApplicationCode);
    if (appCode != required)
        throw EEmError(QStringLiteral("Il database \"%1\" è dell'applicazione \"%2\", non di \"%3\"")
                           .arg(name, appCode, required));
    const QString minimum = QString::fromLatin1(kDatabaseVersion);
    if (!TPesQueryText::VersionAtLeast(dbVersion, minimum))
        throw EEmError(QStringLiteral("Il database \"%1\" è alla versione \"%2\": è richiesta almeno la versione %3")
                           .arg(name, dbVersion, minimum));
}

bool TdmdazConnessione::ConnectAndPrepare() {
    // The error kept by DataModuleCreate comes first: the query store may be empty or outdated
    // after it, and the version check would then report a consequence instead of the cause.
    if (!m_startError.isEmpty()) {
        EmMessageBox(m_startError, mbIconError);
        return false;
    }
    if (!QueryStore().CheckVersion(QString::fromLatin1(kUpdateProgram)))
        return false;
    const bool opened = OpenConnection();
    // OpenConnection closes the connection when it fails, so after a refusal this returns false
    // and nothing below runs on a closed database.
    if (!xqoMain.Connected())
        return opened;
    // A reading session changes nothing: the repairs and the report registration wait for a
    // program that writes.
    if (!m_readOnly) {
        // Lives until the end of this block, so the wait cursor is gone before LoadYears, which
        // may show a message or a dialog.
        TEmWaitCursor wait;
        RunRepairs();
        TPesReport::ImportReports(qquAppoggio, TDazUtil::EtcPath() + kReportFile, false);
        RegisterReports();
    }
    TdmDazParams* params = TdmDazParams::Instance();
    if (!params)
        throw EEmAssertion(QStringLiteral("Assertion failure"), QStringLiteral("DazMConnessione"));
    params->LoadYears();
    return opened;
}

// The statements run again at each writing start, so their effect must be repeatable. The first
// sets FVARRIMPONIBILEDIP to 0 and selects only values above 0: a repaired row no longer matches.
// The last uses COALESCE to catch both NULL and 0 and writes 1. The one for ICDSID 13 has no such
// test and recalculates the row each time.
QStringList TdmdazConnessione::RepairStatements() {
    // Written without table aliases: PostgreSQL refuses a qualified SET target and SQLite an alias
    // without AS in UPDATE and DELETE.
    return {
        QStringLiteral("UPDATE TVARR_VARRITENUTE SET FVARRIMPONIBILEDIP = 0, FVARRPERCIMPDIP = 0 "
                       "WHERE IRICEID IN (14,15) AND FVARRRITDIP = 0 AND FVARRIMPONIBILEDIP > 0"),
        QStringLiteral("UPDATE TVARR_VARRITENUTE SET FVARRIMPONIBILEAMM = 0, FVARRPERCIMPAMM = 0 "
                       "WHERE IRICEID IN (14,15) AND FVARRRITAMM = 0 AND FVARRIMPONIBILEAMM > 0"),
        QStringLiteral("UPDATE TCDS_STRUTTURA SET "
                       "SCDSFIELDMAP = 'saficognome=Cognome;safinome=Nome;saficodfiscale=CFLavoratore;"
                       "safigruppoana=Matricola+Qualifica2', "
                       "ICDSRIGO = (SELECT MAX(FIS.IFISRIGO) FROM TFIS_DATIFISCALI FIS "
                       "WHERE FIS.ICDSID = TCDS_STRUTTURA.ICDSID) "
                       "WHERE (ICDSID = 13)"),
        QStringLiteral("DELETE FROM TAFI_ANAFISCALE WHERE SAFICODFISCALE IS NULL AND SAFICOGNOME IS NULL "
                       "AND SAFINOME IS NULL AND SAFICODFISSOST IS NULL AND SAFIGRUPPOANA IS NULL"),
        QStringLiteral("UPDATE TCUFO_FONDICU SET ICUFOTIPOSCUOLA = 1 WHERE COALESCE(ICUFOTIPOSCUOLA,0)=0"),
    };
}

// Nothing is caught here: a statement that throws leaves the ones after it unrun and the error
// reaches the caller of ConnectAndPrepare.
void TdmdazConnessione::RunRepairs() {
    for (const QString& statement : RepairStatements()) {
        qquAppoggio.Close();
        qquAppoggio.SetSQL(statement);
        qquAppoggio.ExecSQL();
    }
}

// Both named queries go through qquAppoggio in turn, so the parameters of the first must be bound
// and executed before the second is loaded over it.
void TdmdazConnessione::RegisterReports() {
    TPesQueryText& store = QueryStore();
    store.LoadQuery(QStringLiteral("QRY_YAPVRFO"), qquAppoggio);
    qquAppoggio.ParamByName(QStringLiteral("IYAPVRFOID")).SetAsInteger(11006);
    qquAppoggio.ParamByName(QStringLiteral("IYAPPID")).SetAsInteger(11);
    qquAppoggio.ExecSQL();
    store.LoadQuery(QStringLiteral("QRY_YRFO"), qquAppoggio);
    qquAppoggio.ParamByName(QStringLiteral("IYRFOID")).SetAsInteger(11006);
    qquAppoggio.ParamByName(QStringLiteral("IYRFOID_P")).SetAsInteger(11001);
    qquAppoggio.ParamByName(QStringLiteral("SYRFODESC")).SetAsString(QStringLiteral("Registro compensi"));
    qquAppoggio.ExecSQL();
}

std::optional<TEmFieldType> TdmdazConnessione::ConventionFieldType(const QString& column,
                                                                    const QStringList& tableCodes) {
    // Also protects column.at(0) from an empty name.
    if (column.size() < 3)
        return std::nullopt;
    std::optional<TEmFieldType> type;
    switch (column.at(0).unicode()) {
    case u'D':
        type = TEmFieldType::Date;
        break;
    case u'F':
        type = TEmFieldType::Amount;
        break;
    case u'I':
        type = TEmFieldType::Integer;
        break;
    default:
        return std::nullopt;
    }
    // A table code right after the type letter, then a word starting with a letter or digit:
    // "DTFRDAL", "FTFRTOTALE_1", "IYRFOID_P"; not "DESCRIZIONE", "FINE" or "IBAN_BEN".
    for (const QString& code : tableCodes) {
        // Index of the first character after type letter and code. With code "TFR" it is 4:
        // "DTFRDAL" has "D" there and becomes a date, while "DTFR" is just 4 characters long, has
        // no word and gets no type from this code.
        const qsizetype wordStart = 1 + code.size();
        if (column.size() > wordStart && QStringView(column).mid(1).startsWith(code) &&
            IsCodeChar(column.at(wordStart)))
            return type;
    }
    return std::nullopt;
}

QStringList TdmdazConnessione::TableCodes(TEmSQLConnection& connection) {
    QSqlQuery q(connection.Database());
    // Any driver other than PostgreSQL is asked through sqlite_master.
    const bool postgres = connection.DriverKind() == TEmDriverKind::PostgreSQL;
    if (!q.exec(postgres ? QStringLiteral("SELECT table_name FROM information_schema.tables "
                                          "WHERE table_schema = current_schema()")
                         : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        throw EEmError(TEmSQLConnection::ErrorMessage(q.lastError()));
    QStringList codes;
    while (q.next()) {
        // PostgreSQL folds unquoted names to lower case; in capitals the codes can match the
        // capital letters ConventionFieldType works with.
        const QString table = q.value(0).toString().toUpper();
        if (!table.startsWith(u'T'))
            continue;
        // Drops the leading "T" and keeps what precedes the first underscore: "TTFR_DIC" gives
        // "TFR", and "TYVER", without underscore, gives "YVER".
        const QString code = table.mid(1).section(u'_', 0, 0);
        // One-character codes would match far too many column names. Tables sharing a code, such
        // as "TTFR_A" and "TTFR_B", give a single entry.
        if (code.size() >= 2 && !codes.contains(code))
            codes.append(code);
    }
    return codes;
}

// --- Error report ------------------------------------------------------------------------------

void DazReportError(const std::exception& error) {
    // An abort ends an operation without any message.
    if (dynamic_cast<const EEmAbort*>(&error))
        return;
    // Tested before the general case, so that a warning returns before the last statement is
    // appended.
    if (dynamic_cast<const EEmWarning*>(&error)) {
        EmShowError(error);
        return;
    }
    const auto* e = dynamic_cast<const EEmError*>(&error);
    const QString text = (e ? e->Message() : QString::fromUtf8(error.what())) + QueryStore().LastOperationSuffix(error);
    EmMessageBox(text, mbIconError);
}

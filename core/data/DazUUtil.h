#pragma once
// Suite helpers of the application: installation folders and the lookups of the suite's database.
#include "PesUUtil.h"

#include <QString>

class TEmQueryCollection;
class TEmSQLQuery;

class TDazUtil : public TPesUtil {
public:
    // The installation root: VELMORA_HOME when set, otherwise the folder above the program's
    // folder (bin/). Every folder below ends with '/'.
    static QString RootPath();
    static QString EtcPath();  // etc/daz/: query file, report file, Velmora/ data
    static QString LogPath();  // var/log/daz/: decoded telematic files
    static QString UsrPath();  // usr/daz/: DazPar.ini, the embedded database
    // EEmError naming the folder when the installation root is not one (no query file
    // etc/daz/daz_QueryText.cds): nothing may be created in such a folder.
    static void CheckInstallationRoot();

    // --- Lookups of the suite's database --------------------------------------------------
    // Each closes the query, loads its named statement (kind EXECUTE) and sets its parameters.

    // The next key of the table from its TYGEN counter ("QRY_TAB_GEN_ID", its %s filled with the
    // table name). Runs in the caller's transaction: a rollback gives the key back. The name must
    // be an upper-case identifier (EEmError otherwise, before any SQL); a table without a counter
    // is an EEmError, never a key 0.
    static qint64 NextId(TEmSQLQuery& query, const QString& tableName);
    // The same with a query of its own on the main connection (the connection's key generator).
    static qint64 NextId(const QString& tableName);
    // Reserves `count` (1 or more) consecutive keys of the table with one statement
    // ("QRY_TAB_GEN_IDS", its %s filled with the table name, :QUANTI the count) and returns the
    // first; the keys are first .. first + count - 1. Same rules as NextId: the caller's
    // transaction, the name checked, a table without a counter an EEmError. Keys a caller reserves
    // and does not use are simply never handed out.
    static qint64 ReserveIds(TEmSQLQuery& query, const QString& tableName, int count);
    // IACOMID of the first employment record ("QRY_IMP_CF") of the person with the fiscal code in
    // the financial year `yearId`; 0 when there is none. The query stays open on that row, with the
    // payment columns (IMPGID, ISPRID, SACOMNUMCC, SACOMCIN, SACOMCININT, SACOMSTATO).
    static qint64 StaffRecordByFiscalCode(TEmSQLQuery& query, const QString& fiscalCode, qint64 yearId);
    // IACOMID of the first employment record ("QRY_ACOM_FROM_ANAPER") of the person (IANAID) in
    // the financial year of the calendar year given as text; 0 when there is none.
    static qint64 StaffRecordByPerson(TEmSQLQuery& query, qint64 personId, const QString& calendarYear);
    // The long description of the month ("QRY_MES"); empty when the month has no row.
    static QString MonthName(TEmSQLQuery& query, qint64 monthId);
    // On a staff list (visited in IACOMID order when it has that field, else IANAID order): every
    // row whose SANACAGCODE reads as an integer above 0 gets it in CODICE; other rows keep theirs.
    // The list's order comes back as it was.
    static void FillStaffCodes(TEmClientDataSet& staff);

    // --- Forwarders -----------------------------------------------------------------------
    static void LoadQuery(const QString& name, TEmSQLQuery& query, int index = 0,
                          const QString& kind = QStringLiteral("EXECUTE"));
    static void LoadCommand(const QString& name, TEmSQLQuery& query, const QString& kind);
    static void LoadCommand(const QString& name, TEmQueryCollection& collection, const QString& kind);
    static void LoadCollection(const QString& name, TEmQueryCollection& collection);
    static void ReopenWithKey(TEmQueryCollection& collection, const QString& keyName, bool force,
                              const QVariant& keyValue);
    // The current school from the parameters module's manager (the process-wide one).
    static qint64 CurrentSchool();

};

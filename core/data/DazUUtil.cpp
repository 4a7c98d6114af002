/*
 * Works out the installation folders and runs the small database lookups shared by the suite. All
 * folders derive from RootPath, which is evaluated afresh on each call. The lookups follow one
 * pattern: close the caller's query, load a named statement into it from the query store, set its
 * parameters, open it and read one field. Key generation adds a table name to the statement's
 * text, so that name is checked first. FillStaffCodes works on a client data set instead and puts
 * its sort order back afterwards.
 */
#include "DazUUtil.h"

#include "EmExceptions.h"
#include "EmRowWriter.h"
#include "EmParamManager.h"  // before PesCAnno.h, whose QPointer member needs the whole class
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// cleanPath drops a trailing slash except on the root itself, so the test keeps "/" from becoming
// "//".
QString WithSlash(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    return clean.endsWith(u'/') ? clean : clean + u'/';
}

// Restores a data set's order at the end of the scope.
class KeepOrder {
public:
    // Reads the order at construction, so the object must exist before the data set is sorted
    // differently.
    explicit KeepOrder(TEmClientDataSet& ds)
        : m_ds(ds), m_indexName(ds.IndexName()), m_indexFields(ds.IndexFieldNames()) {}
    // A data set is ordered either by a named index or by a field list; the name is restored when
    // there was one, otherwise the list, which may be empty. Nothing may escape from here, since
    // an exception leaving a destructor ends the program.
    ~KeepOrder() {
        try {
            if (!m_indexName.isEmpty())
                m_ds.SetIndexName(m_indexName);
            else
                m_ds.SetIndexFieldNames(m_indexFields);
        } catch (...) {
            // The order was valid before; nothing sensible to report from a destructor.
        }
    }
    KeepOrder(const KeepOrder&) = delete;
    KeepOrder& operator=(const KeepOrder&) = delete;

private:
    TEmClientDataSet& m_ds;
    QString m_indexName;
    QString m_indexFields;
};

}  // namespace

// Without the variable, a program in /opt/velmora/bin gives "/opt/velmora/bin/..", which is
// cleaned to "/opt/velmora/". A relative VELMORA_HOME is made absolute against the current working
// directory, so it depends on where the program was started.
QString TDazUtil::RootPath() {
    const QString home = qEnvironmentVariable("VELMORA_HOME");
    if (!home.isEmpty())
        return WithSlash(QDir(home).absolutePath());
    return WithSlash(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

QString TDazUtil::EtcPath() { return RootPath() + QStringLiteral("etc/daz/"); }

QString TDazUtil::LogPath() { return RootPath() + QStringLiteral("var/log/daz/"); }

QString TDazUtil::UsrPath() { return RootPath() + QStringLiteral("usr/daz/"); }

void TDazUtil::CheckInstallationRoot() {
    const QString root = RootPath();
    if (QFileInfo(EtcPath() + QStringLiteral("daz_QueryText.cds")).isFile())
        return;
    // Only decides whether the message also says where the folder came from; the refusal is the
    // same either way.
    const bool fromEnvironment = !qEnvironmentVariableIsEmpty("VELMORA_HOME");
    throw EEmError(QStringLiteral("La cartella \"%1\" non è una cartella di installazione di Velmora (manca il file "
                                  "delle query etc/daz/daz_QueryText.cds)%2: non viene usata")
                       .arg(QDir::toNativeSeparators(QDir::cleanPath(root)),
                            fromEnvironment ? QStringLiteral(", indicata da --home o da VELMORA_HOME") : QString()));
}

// --- Lookups ------------------------------------------------------------------------------------

namespace {

// The table name goes into the statement's text: only a plain identifier may.
void CheckGeneratorTable(const QString& tableName) {
    if (!EmIsUpperIdentifier(tableName))
        throw EEmError(QStringLiteral("Nome di tabella non valido per il generatore di chiavi: \"%1\"").arg(tableName));
}

// Runs the table's key-generator statement, prepared in `query` (its %s filled in, parameters
// set), and returns the counter it leaves; a table without a counter is an EEmError.
qint64 RunGenerator(TEmSQLQuery& query, const QString& tableName) {
    // Opening the query both advances the counter and returns its new value as a row. No row means
    // that no TYGEN line matched the table, and that must not pass as key 0.
    query.Open();
    if (query.IsEmpty()) {
        query.Close();
        throw EEmError(QStringLiteral("Generatore di chiavi non trovato per la tabella \"%1\" (manca la riga in TYGEN)")
                           .arg(tableName));
    }
    const qint64 counter = query.Field(0)->AsInteger();
    query.Close();
    return counter;
}

}  // namespace

// The name is checked before the query is touched, so a refused name leaves the caller's open
// query as it was. FormatCommand needs the statement already loaded, as it fills the %s in its
// text.
qint64 TDazUtil::NextId(TEmSQLQuery& query, const QString& tableName) {
    CheckGeneratorTable(tableName);
    query.Close();
    QueryStore().LoadQuery(QStringLiteral("QRY_TAB_GEN_ID"), query);
    TPesQueryText::FormatCommand(query, {tableName});
    return RunGenerator(query, tableName);
}

// The generator returns the counter after the increase, so the first key is worked back from it:
// with the counter at 40 and a count of 5 it leaves 45, and 45 - 5 + 1 gives 41, for keys 41 to
// 45.
qint64 TDazUtil::ReserveIds(TEmSQLQuery& query, const QString& tableName, int count) {
    CheckGeneratorTable(tableName);
    if (count < 1)
        throw EEmError(QStringLiteral("Numero di chiavi da riservare non valido per la tabella \"%1\": %2")
                           .arg(tableName)
                           .arg(count));
    query.Close();
    QueryStore().LoadQuery(QStringLiteral("QRY_TAB_GEN_IDS"), query);
    TPesQueryText::FormatCommand(query, {tableName});
    query.ParamByName(QStringLiteral("QUANTI")).SetAsInteger(count);
    // The counter now holds the last key of the block.
    return RunGenerator(query, tableName) - count + 1;
}

qint64 TDazUtil::NextId(const QString& tableName) {
    TEmSQLQuery query;
    return NextId(query, tableName);
}

qint64 TDazUtil::StaffRecordByFiscalCode(TEmSQLQuery& query, const QString& fiscalCode, qint64 yearId) {
    query.Close();
    QueryStore().LoadQuery(QStringLiteral("QRY_IMP_CF"), query);
    query.ParamByName(QStringLiteral("SANACODFISCALE")).SetAsString(fiscalCode);
    query.ParamByName(QStringLiteral("IANFID")).SetAsInteger(yearId);
    query.Open();
    // The query is deliberately not closed, unlike in the other lookups, because callers may read
    // the payment columns of this row. They must do so before passing the same query to another
    // lookup.
    return query.FieldByName(QStringLiteral("IACOMID"))->AsInteger();
}

qint64 TDazUtil::StaffRecordByPerson(TEmSQLQuery& query, qint64 personId, const QString& calendarYear) {
    // Converted first, so text that is not a number throws before the query is closed. "2001"
    // becomes year id 32.
    const qint64 yearId = TpesAnnoFinanziario::YearTextToId(calendarYear);
    query.Close();
    QueryStore().LoadQuery(QStringLiteral("QRY_ACOM_FROM_ANAPER"), query);
    query.ParamByName(QStringLiteral("IANAPERID")).SetAsInteger(personId);
    query.ParamByName(QStringLiteral("IANFID")).SetAsInteger(yearId);
    query.Open();
    const qint64 id = query.FieldByName(QStringLiteral("IACOMID"))->AsInteger();
    query.Close();
    return id;
}

QString TDazUtil::MonthName(TEmSQLQuery& query, qint64 monthId) {
    query.Close();
    QueryStore().LoadQuery(QStringLiteral("QRY_MES"), query);
    query.ParamByName(QStringLiteral("IMESID")).SetAsInteger(monthId);
    query.Open();
    const QString name = query.FieldByName(QStringLiteral("SMESLDESC"))->AsString();
    query.Close();
    return name;
}

void TDazUtil::FillStaffCodes(TEmClientDataSet& staff) {
    // Declared before the sort below so that it records the original order, and destroyed last,
    // after the controls are enabled again, on both the normal and the failing way out.
    const KeepOrder order(staff);
    // Walking in id order matters because the loop writes CODICE: in a list sorted by that field,
    // a row could move on Post and be skipped or visited twice.
    staff.SetIndexFieldNames(staff.FindField(QStringLiteral("IACOMID")) ? QStringLiteral("IACOMID")
                                                                        : QStringLiteral("IANAID"));
    // Both fields are looked up once; they follow the current row as the loop moves.
    TEmField* source = staff.FieldByName(QStringLiteral("SANACAGCODE"));
    TEmField* code = staff.FieldByName(QStringLiteral("CODICE"));
    staff.DisableControls();
    try {
        for (staff.First(); !staff.Eof(); staff.Next()) {
            bool ok = false;
            // " 00123 " gives 123, while "12A", an empty text, zero and negative numbers leave the
            // row without an edit.
            const qint64 value = source->AsString().trimmed().toLongLong(&ok);
            if (!ok || value <= 0)
                continue;
            staff.Edit();
            code->SetAsInteger(value);
            staff.Post();
        }
    } catch (...) {
        // Drops an edit that was begun but not posted, so the list is not left in edit mode when
        // the error reaches the caller.
        staff.Cancel();
        staff.EnableControls();
        throw;
    }
    staff.EnableControls();
}

// --- Forwarders ---------------------------------------------------------------------------------

void TDazUtil::LoadQuery(const QString& name, TEmSQLQuery& query, int index, const QString& kind) {
    QueryStore().LoadQuery(name, query, index, kind);
}

void TDazUtil::LoadCommand(const QString& name, TEmSQLQuery& query, const QString& kind) {
    QueryStore().LoadCommand(name, query, kind);
}

void TDazUtil::LoadCommand(const QString& name, TEmQueryCollection& collection, const QString& kind) {
    QueryStore().LoadCommand(name, collection, kind);
}

void TDazUtil::LoadCollection(const QString& name, TEmQueryCollection& collection) {
    QueryStore().LoadCollection(name, collection);
}

void TDazUtil::ReopenWithKey(TEmQueryCollection& collection, const QString& keyName, bool force,
                             const QVariant& keyValue) {
    TPesDataSet::ReopenWithKey(collection, keyName, force, keyValue);
}

qint64 TDazUtil::CurrentSchool() { return TPesUtil::CurrentSchool(nullptr); }


/*
 * Reads and writes application parameters as text rows of one database table, and gives the hooks
 * through which a dialog edits and checks them. Nothing is cached: GetParams, SetParams and
 * Definitions run their SQL on the connection resolved at that moment, so switching connection
 * takes effect on the next call. Values go to the table through ValueText, which fixes one text
 * form per type, and come back as strings, so a reader converts them itself. The dialog handler
 * and the global manager are process-wide and are shared by the instances, while the connection,
 * application codes and check handler belong to one manager.
 */
#include "EmParamManager.h"

#include "Amount.h"
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// A function-local static is built on first use, so a handler can be installed even from another
// unit's static initialisation.
TEmParamManager::ExecuteHandler& Handler() {
    static TEmParamManager::ExecuteHandler handler;
    return handler;
}

QPointer<TEmParamManager>& GlobalManager() {
    static QPointer<TEmParamManager> manager;
    return manager;
}

const QString kDefaultGroup = QStringLiteral("EMUC_Params");

}  // namespace

TEmParamManager::TEmParamManager(QObject* parent) : QObject(parent) {}

TEmParamManager::~TEmParamManager() {
    // Clears the slot only when it holds this manager, so destroying a secondary one leaves the
    // global one in place. QPointer would reset itself only later, in the QObject destructor;
    // doing it here keeps Global() from returning a half-destroyed manager.
    if (GlobalManager() == this)
        GlobalManager() = nullptr;
}

TEmSQLConnection* TEmParamManager::Connection() const {
    // The QPointer turns null when the connection set is destroyed, and the main connection then
    // takes over.
    return m_connection ? m_connection.data() : EmMainConnection();
}

void TEmParamManager::SetConnection(TEmSQLConnection* connection) { m_connection = connection; }

// Keeps the order of the codes and drops duplicates and empty names: "DAZ=1.0", "DAZ=2.0", "=3"
// gives just "DAZ". Order matters because SetParams files new rows under the first name.
QStringList TEmParamManager::ApplicationCodeNames() const {
    QStringList names;
    for (const QString& code : m_appCodes) {
        const QString name = code.section(u'=', 0, 0).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString TEmParamManager::ValueText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    // Amount is a custom type whose id is assigned at run time, so it cannot be a case label of
    // the switch below.
    if (value.metaType() == QMetaType::fromType<Amount>())
        return value.value<Amount>().ToString();
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return EmDate::FormatIso(value.toDate());
    case QMetaType::QDateTime:
        return EmDate::FormatIsoDateTime(value.toDateTime());
    case QMetaType::Bool:
        // QVariant's own text for a bool would be "true" or "false"; the table holds 1 or 0.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

QVariant TEmParamManager::GetParams(const QString& key) const {
    TEmSQLQuery q(&EmSql::Require(Connection()));
    q.SetSQL(QStringLiteral("SELECT SEMUPVALORE FROM TEMUP_PARAMS WHERE SEMUPCHIAVE = :CHIAVE"));
    q.ParamByName(QStringLiteral("CHIAVE")).SetAsString(key);
    q.Open();
    // A missing row and a NULL value both give an invalid QVariant, whereas a stored value that is
    // not NULL comes back as a string.
    if (q.IsEmpty() || q.Field(0)->IsNull())
        return QVariant();
    return q.Field(0)->AsString();
}

// Tries the UPDATE first and inserts only when it touched no row, so an existing key keeps its
// group, application code and caption. A NULL value for an unknown key still creates a row, with
// no value.
void TEmParamManager::SetParams(const QString& key, const QVariant& value) {
    TEmSQLConnection& connection = EmSql::Require(Connection());
    const bool isNull = !value.isValid() || value.isNull();
    auto bindValue = [&](TEmSQLQuery& q) {
        TEmParam& p = q.ParamByName(QStringLiteral("VALORE"));
        // The type is set before the branch so that a NULL is also bound as a string parameter.
        p.SetDataType(TEmFieldType::String);
        if (isNull)
            p.Clear();
        else
            p.SetAsString(ValueText(value));
    };
    TEmSQLQuery update(&connection);
    update.SetSQL(QStringLiteral("UPDATE TEMUP_PARAMS SET SEMUPVALORE = :VALORE WHERE SEMUPCHIAVE = :CHIAVE"));
    bindValue(update);
    update.ParamByName(QStringLiteral("CHIAVE")).SetAsString(key);
    if (update.ExecSQL() > 0)
        return;
    const QStringList codes = ApplicationCodeNames();
    TEmSQLQuery insert(&connection);
    insert.SetSQL(QStringLiteral("INSERT INTO TEMUP_PARAMS (SEMUPCHIAVE, SEMUPGRUPPO, SEMUPAPPCOD, SEMUPVALORE) "
                                 "VALUES (:CHIAVE, :GRUPPO, :APPCOD, :VALORE)"));
    insert.ParamByName(QStringLiteral("CHIAVE")).SetAsString(key);
    insert.ParamByName(QStringLiteral("GRUPPO")).SetAsString(kDefaultGroup);
    insert.ParamByName(QStringLiteral("APPCOD")).SetAsString(codes.isEmpty() ? QStringLiteral("EM") : codes.first());
    bindValue(insert);
    insert.ExecSQL();
}

QVector<TEmParamDef> TEmParamManager::Definitions() const {
    TEmSQLQuery q(&EmSql::Require(Connection()));
    q.SetSQL(QStringLiteral("SELECT SEMUPCHIAVE, SEMUPGRUPPO, SEMUPAPPCOD, SEMUPDESC, SEMUPVALORE, SEMUPELENCO, "
                            "IEMUPORDINE FROM TEMUP_PARAMS ORDER BY IEMUPORDINE, SEMUPCHIAVE"));
    q.Open();
    const QStringList codes = ApplicationCodeNames();
    QVector<TEmParamDef> defs;
    for (q.First(); !q.Eof(); q.Next()) {
        TEmParamDef def;
        def.key = q.Field(0)->AsString();
        def.group = q.Field(1)->AsString();
        def.appCode = q.Field(2)->AsString();
        // An empty code list lets each row through; otherwise the match is exact and
        // case-sensitive, on the name without its version.
        if (!codes.isEmpty() && !codes.contains(def.appCode))
            continue;
        def.caption = q.Field(3)->AsString();
        // A NULL column leaves the value an invalid QVariant, which keeps "not set" apart from an
        // empty text.
        if (!q.Field(4)->IsNull())
            def.value = q.Field(4)->AsString();
        def.choicesSql = q.Field(5)->AsString();
        def.order = static_cast<int>(q.Field(6)->AsInteger());
        defs.append(def);
    }
    return defs;
}

TEmEnumValues TEmParamManager::Choices(const TEmParamDef& def) const {
    // Free-text parameters return here, before a connection is required.
    if (def.choicesSql.trimmed().isEmpty())
        return {};
    return LoadEnumValues(def.choicesSql, {}, &EmSql::Require(Connection()));
}

bool TEmParamManager::CheckValue(const QString& group, const QString& key, const QVariant& value,
                                 const QString& itemText, bool itemSelected) {
    TEmParamCheck check;
    check.group = group;
    check.key = key;
    check.value = value;
    check.itemText = itemText;
    check.itemSelected = itemSelected;
    // The starting verdict accepts a selected item even if its stored text is empty; without a
    // selection the text must not be empty. The handler below can overturn it either way.
    check.valid = itemSelected || !ValueText(value).isEmpty();
    if (OnCheckValue)
        OnCheckValue(*this, check);
    return check.valid;
}

bool TEmParamManager::Execute() {
    // Works on a copy, so a dialog that calls SetExecuteHandler while it runs does not destroy the
    // function being executed.
    const ExecuteHandler handler = Handler();
    if (handler)
        return handler(*this);
    EmMessageBox(QStringLiteral("I parametri dell'applicazione si impostano con il programma desktop: "
                                "avviarlo e confermare i parametri richiesti."),
                 mbIconWarning);
    return false;
}

TEmParamManager::ExecuteHandler TEmParamManager::SetExecuteHandler(ExecuteHandler handler) {
    // The old handler is moved out before the slot is overwritten, so a caller can put it back
    // later. It is empty when none was installed.
    ExecuteHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool TEmParamManager::HasExecuteHandler() { return static_cast<bool>(Handler()); }

TEmParamManager* TEmParamManager::Global() { return GlobalManager().data(); }

void TEmParamManager::SetGlobal(TEmParamManager* manager) { GlobalManager() = manager; }

QVariant GetValues(const QString& key) {
    TEmParamManager* manager = TEmParamManager::Global();
    return manager ? manager->GetParams(key) : QVariant();
}

QString GetMainDir() {
    const QString home = qEnvironmentVariable("VELMORA_HOME");
    // With the program in /opt/suite/bin the path starts as /opt/suite/bin/.. and cleanPath
    // reduces it to /opt/suite. A relative VELMORA_HOME is resolved against the current directory.
    const QString root = home.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                        : QDir(home).absolutePath();
    const QString clean = QDir::cleanPath(root);
    // cleanPath drops a trailing slash except on a root such as "/", hence the test before adding
    // one.
    return clean.endsWith(u'/') ? clean : clean + u'/';
}

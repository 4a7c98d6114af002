#pragma once
// The parameter manager: application parameters kept in the database, one row per key of the
// table TEMUP_PARAMS (key SEMUPCHIAVE, group SEMUPGRUPPO, application code SEMUPAPPCOD, caption
// SEMUPDESC, value SEMUPVALORE kept as text, select of the choices SEMUPELENCO, position
// IEMUPORDINE).
//
//  * Values are read from the database at every GetParams, so that every reader sees what the
//    parameters dialog or SetParams wrote last. A key without a row or without a value is NULL.
//  * Execute shows the parameters dialog. The dialog belongs to the desktop program, which
//    installs it with SetExecuteHandler; without one the operator is told, through the user port,
//    that the parameters are set with the desktop program, and Execute returns false.
//  * Every value the operator confirms passes CheckValue: the manager's own verdict (a value with
//    a choice list needs a selected item) and then the owner's OnCheckValue handler, which may
//    refuse it.
//  * One manager may be the process-wide one (SetGlobal): the global values (GetValues) are its
//    parameters.
#include "EmEnumValues.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class TEmSQLConnection;

// One row of TEMUP_PARAMS.
struct TEmParamDef {
    QString key;
    QString group;
    QString appCode;
    QString caption;
    QVariant value;      // QString, or NULL when not set
    QString choicesSql;  // first column the value stored, second the text shown; empty = free text
    int order = 0;
};

// The value being confirmed, as OnCheckValue sees it; the handler sets `valid`.
struct TEmParamCheck {
    QString group;
    QString key;
    QVariant value;            // the value to be stored (the choice's key for a choice list)
    QString itemText;          // the text of the selected choice (the value's text for free text)
    bool itemSelected = false; // a choice of the list is selected
    bool valid = true;         // in: the manager's verdict; out: the handler's
};

class TEmParamManager : public QObject {
    Q_OBJECT
public:
    using CheckValueEvent = std::function<void(TEmParamManager& sender, TEmParamCheck& check)>;
    using ExecuteHandler = std::function<bool(TEmParamManager& manager)>;

    explicit TEmParamManager(QObject* parent = nullptr);
    ~TEmParamManager() override;  // stops being the global manager

    // The connection set, else the main connection at the time of use.
    TEmSQLConnection* Connection() const;
    void SetConnection(TEmSQLConnection* connection);

    // The applications whose parameters the dialog shows, as "CODE=version" ("DAZ=1.0"); empty = all.
    const QStringList& ApplicationCodes() const { return m_appCodes; }
    void SetApplicationCodes(const QStringList& codes) { m_appCodes = codes; }
    QStringList ApplicationCodeNames() const;  // the codes without their versions
    // Dialog options: show the parameters of every application together, and only those.
    bool ShowAggregate() const { return m_showAggregate; }
    void SetShowAggregate(bool value) { m_showAggregate = value; }
    bool OnlyAggregate() const { return m_onlyAggregate; }
    void SetOnlyAggregate(bool value) { m_onlyAggregate = value; }

    // The value of a key (a QString), or NULL when the key has no row or no value.
    // EEmError without an open connection or on a database error.
    QVariant GetParams(const QString& key) const;
    // Stores the value as text (NULL clears it). A key without a row gets one in the group
    // "EMUC_Params" under the first application code.
    void SetParams(const QString& key, const QVariant& value);

    // The rows of the manager's applications, by position and key.
    QVector<TEmParamDef> Definitions() const;
    // The choices of a parameter with a choice list (empty for free text).
    TEmEnumValues Choices(const TEmParamDef& def) const;

    // Runs the checks of a value the operator confirms and returns the final verdict.
    bool CheckValue(const QString& group, const QString& key, const QVariant& value, const QString& itemText,
                    bool itemSelected);
    CheckValueEvent OnCheckValue;

    // Shows the parameters dialog; true when the operator confirmed it.
    bool Execute();
    // Installs the dialog of the program (process-wide); returns the previous handler.
    static ExecuteHandler SetExecuteHandler(ExecuteHandler handler);
    static bool HasExecuteHandler();

    // The process-wide manager, nullptr when none is set.
    static TEmParamManager* Global();
    static void SetGlobal(TEmParamManager* manager);

    static QString ValueText(const QVariant& value);  // the stored text of a value

private:
    QPointer<TEmSQLConnection> m_connection;
    QStringList m_appCodes;
    bool m_showAggregate = false;
    bool m_onlyAggregate = false;
};

// Global values: the parameters of the process-wide manager; NULL when there is none.
QVariant GetValues(const QString& key);

// The suite's main folder, ending with '/': VELMORA_HOME when set, otherwise the folder above the
// program's folder (bin/).
QString GetMainDir();

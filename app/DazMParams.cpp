/*
 * Holds the application parameters and, through them, decides whether the current years can be
 * loaded. LoadYears tries the stored values and falls back to the parameters command, while the
 * manager calls back into the check of each value the operator confirms. For a financial year from
 * 2019 on, that check may run the external conversion program and then look for its result in the
 * database. The tests of the check share the scratch query qquAppoggio, so each closes it before
 * the next one loads its own text.
 */
#include "DazMParams.h"

#include "DazCParametri.h"
#include "DazMConnessione.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "EmUserPort.h"
#include "EmWaitCursor.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"

#include <QFileInfo>

namespace {

TdmDazParams* g_instance = nullptr;

// A global value as an integer through its text; nullopt for a missing or non-numeric value.
std::optional<qint64> IntegerValue(const QVariant& value) {
    // Surrounding blanks are accepted, so " 50 " gives 50; an empty text or "50.0" gives nullopt.
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// EMUP_AnfId and EMUP_DwgId, both 0 when either is missing or not a number.
std::pair<qint64, qint64> YearAndSchool() {
    // Returning 0 for both lets ReloadYears make one simple test; a stored 0 thus counts as not
    // set as well.
    try {
        const auto anf = IntegerValue(GetValues(QString::fromLatin1(TdmDazParams::kAnfKey)));
        const auto dwg = IntegerValue(GetValues(QString::fromLatin1(TdmDazParams::kDwgKey)));
        if (anf && dwg)
            return {*anf, *dwg};
    } catch (const std::exception&) {
        // Parameters that cannot be read count as not set.
    }
    return {0, 0};
}

}  // namespace

TdmDazParams::TdmDazParams(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("dmDazParams"));
    xpmEmuParams.setObjectName(QStringLiteral("xpmEmuParams"));
    qquPaco.setObjectName(QStringLiteral("qquPaco"));
    qquAppoggio.setObjectName(QStringLiteral("qquAppoggio"));
    xpmEmuParams.SetApplicationCodes(
        {QStringLiteral("DAZ=1.0"), QStringLiteral("DOV=1.0"), QStringLiteral("EM=1.0")});
    // Capturing this is sound because the manager is a member and the callback goes away with the
    // module.
    xpmEmuParams.OnCheckValue = [this](TEmParamManager& sender, TEmParamCheck& check) {
        xpmEmuParamsCheckValue(sender, check);
    };
    g_instance = this;
}

TdmDazParams::~TdmDazParams() {
    if (g_instance == this)
        g_instance = nullptr;
    if (TEmParamManager::Global() == &xpmEmuParams)
        TEmParamManager::SetGlobal(nullptr);
    // The two current years are not members of this module and can outlive it, so their link to
    // its manager is cut here, unless they are linked to another one.
    for (TpesAnno* year : {static_cast<TpesAnno*>(&CurrentFinancialYear()), static_cast<TpesAnno*>(&CurrentSchoolYear())}) {
        if (year->Parameters() == &xpmEmuParams)
            year->SetParameters(nullptr);
    }
}

TdmDazParams* TdmDazParams::Instance() { return g_instance; }

void TdmDazParams::DataModuleCreate() {
    // The framework's part.
    xpmEmuParams.SetShowAggregate(true);
    xpmEmuParams.SetOnlyAggregate(true);
    TEmParamManager::SetGlobal(&xpmEmuParams);

    // Takes the main connection as it is at this moment: the connection module's DataModuleCreate
    // has to run first.
    qquPaco.SetConnection(EmMainConnection());
    qquAppoggio.SetConnection(EmMainConnection());
    // Only the text is loaded; the record is read at the first ParamField call, when the database
    // is open.
    QueryStore().LoadQuery(QStringLiteral("QRY_PACO_ANF"), qquPaco, 0, QStringLiteral("SELECT"));
}

TEmField* TdmDazParams::ParamField(const QString& name) {
    // While the query stays open its record is reused and a changed school goes unnoticed, which
    // is why ExecuteParameters closes it.
    if (!qquPaco.Active()) {
        if (TEmParam* school = qquPaco.FindParam(QStringLiteral("IDWGID"))) {
            const auto id = IntegerValue(xpmEmuParams.GetParams(QString::fromLatin1(kDwgKey)));
            if (id)
                school->SetAsInteger(*id);
            else
                school->Clear();
        }
        qquPaco.Open();
    }
    return qquPaco.FieldByName(name);
}

void TdmDazParams::xpmEmuParamsCheckValue(TEmParamManager& /*sender*/, TEmParamCheck& check) {
    if (check.group != QLatin1String(kGroup))
        return;
    // A value not chosen from the list is refused; for keys other than the financial year this is
    // the whole check.
    check.valid = check.itemSelected;
    if (!check.valid || check.key != QLatin1String(kAnfKey))
        return;
    // Years are compared as text, which gives the right order for four digits: "2026" is above
    // "2025" and refused, "2018" is below "2019" and accepted without a conversion test.
    const QString year = check.itemText;
    if (year > QLatin1String(kLastYear)) {
        check.valid = false;
        return;
    }
    if (year >= QLatin1String(kConversionYear) && !ConversionDone()) {
        // When no conversion is needed the year stays valid. Otherwise a finished run alone is not
        // enough: account 200001 must exist afterwards.
        if (ConversionNeeded())
            check.valid = RunConversionTool() && AccountExists(200001);
    }
}

bool TdmDazParams::ConversionDone() {
    QueryStore().LoadQuery(QStringLiteral("QRY_NAF_EFFETTUATO"), qquAppoggio);
    qquAppoggio.ParamByName(QStringLiteral("IANFID")).SetAsInteger(kConversionYearId);
    qquAppoggio.Open();
    // Read into a local before Close, since the field belongs to the open result.
    const bool done = qquAppoggio.FieldByName(QStringLiteral("TOTALE"))->AsInteger() > 0;
    qquAppoggio.Close();
    return done;
}

bool TdmDazParams::AccountExists(qint64 accountId) {
    QueryStore().LoadQuery(QStringLiteral("QRY_NAF_CONTI_TEST"), qquAppoggio);
    qquAppoggio.ParamByName(QStringLiteral("ITIMID")).SetAsInteger(accountId);
    qquAppoggio.Open();
    const bool found = !qquAppoggio.IsEmpty();
    qquAppoggio.Close();
    return found;
}

// Either account is enough to make the conversion unnecessary: it is needed only when both are
// missing and LPACOAFAM is not 1.
bool TdmDazParams::ConversionNeeded() {
    if (ParamField(QStringLiteral("LPACOAFAM"))->AsInteger() == 1)
        return false;
    return !AccountExists(500001) && !AccountExists(200001);
}

bool TdmDazParams::RunConversionTool() {
    const QString program = DazParametri().ChartOfAccountsToolPath();
    if (program.isEmpty())
        return false;
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return false;
    TEmSQLConnection* connection = EmMainConnection();
    const QString database = connection ? connection->DatabaseName() : QString();
    TEmWaitCursor wait;
    try {
        // Counted before the start, so an attempt that throws is included.
        ++m_toolRuns;
        EmRunProgram(program, {database});
    } catch (const EEmError& e) {
        // Not started or crashed: the operator learns why; the year stays refused.
        EmShowError(e);
        return false;
    }
    return true;
}

void TdmDazParams::LinkYears() {
    CurrentFinancialYear().SetParameters(&xpmEmuParams);
    CurrentSchoolYear().SetParameters(&xpmEmuParams);
}

bool TdmDazParams::ReloadYears() {
    // The link is made even when the values turn out to be missing, so the years are attached for
    // a later load.
    LinkYears();
    const auto [anf, dwg] = YearAndSchool();
    if (anf == 0 || dwg == 0)
        return false;
    CurrentFinancialYear().Load(0);
    CurrentSchoolYear().Load(0);
    return true;
}

void TdmDazParams::LoadYears() {
    if (ReloadYears())
        return;
    // Nothing is reloaded or tested after the command: an installed ParametersCommand has to load
    // the years itself, as ExecuteParameters does.
    EmMessageBox(QStringLiteral("Impostare i parametri dell'applicazione."), mbIconWarning);
    if (ParametersCommand)
        ParametersCommand();
    else
        ExecuteParameters();
}

bool TdmDazParams::ExecuteParameters() {
    const bool confirmed = xpmEmuParams.Execute();
    qquPaco.Close();  // the school may have changed
    // Runs after a cancelled dialog too; its own result is dropped, and the caller learns only
    // whether the operator confirmed.
    ReloadYears();
    return confirmed;
}

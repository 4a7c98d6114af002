#include "VorFImpComMultiSelect.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include "PesFMostra.h"
#include "PesUUtil.h"
#include "VorMCalcolaTfr.h"
#include "VorMCompensi.h"

#include <QScopeGuard>

namespace {

QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TfmVorImpComMultiSelect::TfmVorImpComMultiSelect(QWidget* parent)
    : TfmdazFiscImpMultiSelect(parent), m_compensi(std::make_unique<TdmVorCompensi>()) {
    setObjectName(QStringLiteral("fmVorImpComMultiSelect"));
}

TfmVorImpComMultiSelect::~TfmVorImpComMultiSelect() = default;

void TfmVorImpComMultiSelect::ImportSubstitutes() {
    // The fee import has no substitutes to add to the batch.
}

void TfmVorImpComMultiSelect::ImportEmployee() {
    m_lastDeclaration = 0;
    TEmClientDataSet& parameters = RequireParameters();

    // 1. Without a fiscal code the employee is skipped: the operator is told, nothing is written.
    if (SkippedWithoutFiscalCode())
        return;

    // 2. Nothing of the previous employee stays open (the parameter record does).
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    TPesUtil::CloseDataSets(m_compensi.get());
    TPesUtil::CloseDataSets(&computation);

    // 3-4. The year walk moves IACOMID to earlier records: each employee starts from his own.
    computation.SetEmployee(xqcMultiSelect);
    if (parameters.State() == TEmDataSetState::Browse)
        parameters.Edit();
    parameters.FieldByName(QStringLiteral("IACOMID"))
        ->SetAsInteger(xqcMultiSelect.FieldByName(QStringLiteral("IACOMID"))->AsInteger());
    parameters.Post();

    // 5-6.
    m_compensi->SetParameters(&parameters);
    m_compensi->LoadFeePeriods();
    if (!m_compensi->cdsCompensi.Active() || m_compensi->cdsCompensi.IsEmpty())
        throw EEmError(Text(kNoValidPeriod));

    // 7-8.
    m_compensi->ExtractPeriods(m_compensi->cdsCompensi);
    const qint64 principal = m_compensi->PrincipalQualification(m_compensi->cdsVard, true);
    if (parameters.State() == TEmDataSetState::Browse)
        parameters.Edit();
    parameters.FieldByName(QStringLiteral("IQARID_PRINC"))->SetAsInteger(principal);
    parameters.Post();

    // 9. The operator may correct the weekly hours of the periods before the computation.
    if (parameters.FieldByName(QStringLiteral("MODIFICABILE"))->AsBoolean() &&
        !ShowRows<TfmPesMostraPer>(m_compensi->cdsVard, 0, computation.Employee()))
        throw EEmError(Text(kCancelled));

    // 10-11.
    m_compensi->FillStartEnd(qquAcom);
    computation.ComputeDeclaration(m_compensi->cdsVard, m_compensi->cdsInizioFine, cdsImport, qquAnaAbt, qquAcom);
    const qint64 declaration = computation.xqcTFR.Active()
                                   ? computation.xqcTFR.FieldByName(QStringLiteral("ITFRID"))->AsInteger()
                                   : 0;
    if (declaration <= 0)
        throw EEmError(Text(kNoValidPeriod));

    // 12. In the employee's transaction: committed with the declaration or not at all.
    MarkExported();
    m_lastDeclaration = declaration;
}

void TfmVorImpComMultiSelect::MarkExported() {
    TEmClientDataSet& parameters = RequireParameters();
    qquAppoggio.Close();
    auto close = qScopeGuard([this] { qquAppoggio.Close(); });
    TDazUtil::LoadQuery(QStringLiteral("QRY_TFR_EXP"), qquAppoggio);
    qquAppoggio.ParamByName(QStringLiteral("IACOMID"))
        .SetAsInteger(qquAcom.FieldByName(QStringLiteral("IACOMID"))->AsInteger());
    qquAppoggio.ParamByName(QStringLiteral("IMESID"))
        .SetAsInteger(parameters.FieldByName(QStringLiteral("IMESID"))->AsInteger());
    qquAppoggio.ParamByName(QStringLiteral("ICOTID"))
        .SetAsInteger(parameters.FieldByName(QStringLiteral("ICOTID"))->AsInteger());
    qquAppoggio.ExecSQL();
}
